/*
 * Wraps POSIX and stdio calls for whole files, paths and folders, with two ways to report an
 * error. Reading, mapping and making folders return false and leave the cause in errno for the
 * caller, while writing and copying end the run through failErrno. A view from mapFile is given
 * back with unmapFile.
 */
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fail.h"

bool readWholeFile(const std::string& path, std::string& bytes) {
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat info = {};
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    // With info zeroed, a failed fstat does not look like a folder, and its own errno is kept. The
    // code is saved because close may change errno.
    int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(file);
    errno = code == 0 ? EINVAL : code;
    return false;
  }
  bytes.clear();
  char buffer[65536];
  while (true) {
    ssize_t got = read(file, buffer, sizeof buffer);
    // A signal that interrupts the read is no error: the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int code = errno;
      close(file);
      errno = code;
      return false;
    }
    if (got == 0) break;
    bytes.append(buffer, (size_t)got);
  }
  close(file);
  return true;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == NULL) failErrno(path + ": cannot create");
  if (fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) failErrno(path + ": cannot write");
  // fclose writes out what stdio still buffers, so a full disk may show only here.
  if (fclose(file) != 0) failErrno(path + ": cannot write");
}

void copyFile(const std::string& from, const std::string& to) {
  FILE* in = fopen(from.c_str(), "rb");
  if (in == NULL) failErrno(from + ": cannot read");
  FILE* out = fopen(to.c_str(), "wb");
  if (out == NULL) failErrno(to + ": cannot create");
  // The buffer is static and shared by all calls, so two copies must not run at the same time.
  static char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, got, out) != got) failErrno(to + ": cannot write");
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  if (ferror(in)) failErrno(from + ": cannot read");
  fclose(in);
  if (fclose(out) != 0) failErrno(to + ": cannot write");
}

bool mapFile(const std::string& path, MappedFile& file) {
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  struct stat info = {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(handle);
    errno = code == 0 ? EINVAL : code;
    return false;
  }
  file.size = (size_t)info.st_size;
  if (file.size == 0) {
    // mmap refuses a length of 0, so an empty file points at a literal, which unmapFile recognises
    // by its size and does not unmap.
    file.data = (const unsigned char*)"";
    close(handle);
    return true;
  }
  void* view = mmap(NULL, file.size, PROT_READ, MAP_PRIVATE, handle, 0);
  int code = errno;
  // The mapping outlives the descriptor, so it can be closed at once.
  close(handle);
  if (view == MAP_FAILED) {
    errno = code;
    return false;
  }
  file.data = (const unsigned char*)view;
  return true;
}

void unmapFile(MappedFile& file) {
  if (file.size > 0) munmap((void*)file.data, file.size);
  file.data = nullptr;
  file.size = 0;
}

// Only "/" separates: "a/b" gives "a", "/b" gives "/" and "b" gives ".".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absoluteFolder(const std::string& folder) {
  // realpath also resolves symbolic links. Given NULL it allocates the result, which has to be
  // freed here.
  char* resolved = realpath(folder.c_str(), NULL);
  if (resolved == NULL) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

bool makeFolders(const std::string& folder) {
  std::string path;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    // The part before a leading "/" is empty and skipped. For "a/b" this makes "a", then "a/b";
    // one that exists already is fine.
    if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    start = slash + 1;
  }
  // EEXIST is also what mkdir says of a plain file, so the last part is checked to be a folder.
  struct stat info = {};
  if (stat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}
