// crc-files [--read] [--breakdown] DIR: the zlib CRC-32 of every regular file
// under DIR, each read through one read-only mapping, as a warm start used to
// check its cached files, or with --read through read() into one 256 KiB
// buffer. Prints the file count, the byte count and the XOR of the
// checksums, so a run can be told apart from one over the wrong tree. With
// --breakdown it also times each kind of call (open, fstat, mmap, munmap,
// read, close, the checksum) and prints its share per file; the timer calls
// add their own cost.
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

static unsigned long fileCount;
static unsigned long long byteCount;
static uint32_t combined;
static int failures;
static bool byReading;
static bool breakdown;
static unsigned char readBuffer[262144];

enum Call { openCall, statCall, mapCall, unmapCall, readCall, closeCall, checksumCall, callKinds };
static const char* callNames[callKinds] = {"open", "fstat", "mmap", "munmap", "read", "close", "crc32"};
static double callSeconds[callKinds];
static unsigned long callCounts[callKinds];
static timespec callStart;

static void beginCall() {
  if (breakdown) clock_gettime(CLOCK_MONOTONIC, &callStart);
}

static void endCall(Call kind) {
  if (!breakdown) return;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  callSeconds[kind] += (double)(now.tv_sec - callStart.tv_sec) + 1e-9 * (double)(now.tv_nsec - callStart.tv_nsec);
  callCounts[kind]++;
}

static uint32_t checksumSpan(uint32_t crc, const unsigned char* bytes, uint64_t length) {
  // zlib takes a 32-bit count: large files go in pieces of 1 GiB.
  while (length > 0) {
    uInt piece = (uInt)(length < (1u << 30) ? length : (1u << 30));
    crc = (uint32_t)crc32(crc, bytes, piece);
    bytes += piece;
    length -= piece;
  }
  return crc;
}

static bool checksumByMapping(int file, uint64_t length, uint32_t& crc) {
  beginCall();
  void* view = mmap(nullptr, (size_t)length, PROT_READ, MAP_SHARED, file, 0);
  endCall(mapCall);
  if (view == MAP_FAILED) return false;
  beginCall();
  crc = checksumSpan(0, (const unsigned char*)view, length);
  endCall(checksumCall);
  beginCall();
  munmap(view, (size_t)length);
  endCall(unmapCall);
  return true;
}

static bool checksumByReading(int file, uint32_t& crc) {
  crc = 0;
  for (;;) {
    beginCall();
    ssize_t got = read(file, readBuffer, sizeof readBuffer);
    endCall(readCall);
    if (got < 0) return false;
    if (got == 0) return true;
    beginCall();
    crc = checksumSpan(crc, readBuffer, (uint64_t)got);
    endCall(checksumCall);
  }
}

static int visitEntry(const char* path, const struct stat* status, int kind, struct FTW*) {
  if (kind != FTW_F || !S_ISREG(status->st_mode)) return 0;
  fileCount++;
  byteCount += (unsigned long long)status->st_size;
  if (status->st_size == 0) return 0;
  beginCall();
  int file = open(path, O_RDONLY | O_CLOEXEC);
  endCall(openCall);
  if (file < 0) {
    perror(path);
    failures++;
    return 0;
  }
  struct stat opened;
  beginCall();
  fstat(file, &opened);  // as the check asks the open file for its size
  endCall(statCall);
  uint32_t crc = 0;
  bool done = byReading ? checksumByReading(file, crc) : checksumByMapping(file, (uint64_t)opened.st_size, crc);
  beginCall();
  close(file);
  endCall(closeCall);
  if (!done) {
    perror(path);
    failures++;
    return 0;
  }
  combined ^= crc;
  return 0;
}

int main(int argc, char** argv) {
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; at++) {
    if (strcmp(argv[at], "--read") == 0) byReading = true;
    else if (strcmp(argv[at], "--breakdown") == 0) breakdown = true;
    else break;
  }
  if (at != argc - 1) {
    fprintf(stderr, "usage: crc-files [--read] [--breakdown] DIR\n");
    return 2;
  }
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (nftw(argv[at], visitEntry, 32, FTW_PHYS) != 0) {
    perror(argv[at]);
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  printf("files=%lu bytes=%llu crc-xor=%08x\n", fileCount, byteCount, (unsigned)combined);
  if (breakdown) {
    double seconds = (double)(end.tv_sec - start.tv_sec) + 1e-9 * (double)(end.tv_nsec - start.tv_nsec);
    printf("%.6f s %.2f us/file\n", seconds, fileCount ? 1e6 * seconds / (double)fileCount : 0.0);
    for (int kind = 0; kind < callKinds; kind++) {
      if (callCounts[kind] == 0) continue;
      printf("%-8s %8lu calls %10.0f us %8.2f us/file %8.2f us/call\n", callNames[kind], callCounts[kind],
             1e6 * callSeconds[kind], 1e6 * callSeconds[kind] / (double)fileCount,
             1e6 * callSeconds[kind] / (double)callCounts[kind]);
    }
  }
  return failures == 0 ? 0 : 1;
}
