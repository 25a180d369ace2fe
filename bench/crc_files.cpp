// crc-files DIR: the zlib CRC-32 of every regular file under DIR, each read
// through one read-only mapping, as a warm start checks its cached files.
// Prints the file count, the byte count and the XOR of the checksums, so a
// run can be told apart from one over the wrong tree.
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

static unsigned long fileCount;
static unsigned long long byteCount;
static uint32_t combined;
static int failures;

static uint32_t checksumSpan(const unsigned char* bytes, uint64_t length) {
  // zlib takes a 32-bit count: large files go in pieces of 1 GiB.
  uLong crc = crc32(0, Z_NULL, 0);
  while (length > 0) {
    uInt piece = (uInt)(length < (1u << 30) ? length : (1u << 30));
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return (uint32_t)crc;
}

static int visitEntry(const char* path, const struct stat* status, int kind, struct FTW*) {
  if (kind != FTW_F || !S_ISREG(status->st_mode)) return 0;
  fileCount++;
  byteCount += (unsigned long long)status->st_size;
  if (status->st_size == 0) return 0;
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) {
    perror(path);
    failures++;
    return 0;
  }
  void* view = mmap(nullptr, (size_t)status->st_size, PROT_READ, MAP_SHARED, file, 0);
  close(file);
  if (view == MAP_FAILED) {
    perror(path);
    failures++;
    return 0;
  }
  combined ^= checksumSpan((const unsigned char*)view, (uint64_t)status->st_size);
  munmap(view, (size_t)status->st_size);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: crc-files DIR\n");
    return 2;
  }
  if (nftw(argv[1], visitEntry, 32, FTW_PHYS) != 0) {
    perror(argv[1]);
    return 1;
  }
  printf("files=%lu bytes=%llu crc-xor=%08x\n", fileCount, byteCount, (unsigned)combined);
  return failures == 0 ? 0 : 1;
}
