/*
 * Implements the platform layer with POSIX calls: file status, folders, streams, mappings, the
 * steps that finish an output, and extraction below an open folder. Failures come back as false,
 * NULL or "" with the reason in errno, so errno is saved around a close that follows a failed
 * call. Extraction runs openExtractFolder, then createBelow for each file, then
 * closeExtractFolder, all sharing the folder's open handle.
 */
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "upper_case_table.h"

bool statusOf(const std::string& path, bool followLinks, FileStatus& status) {
  struct stat info;
  // lstat describes the link itself, so isLink can be true only when links are not followed.
  if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) return false;
  status.isFile = S_ISREG(info.st_mode);
  status.isFolder = S_ISDIR(info.st_mode);
  status.isLink = S_ISLNK(info.st_mode);
  status.size = (uint64_t)info.st_size;
  return true;
}

bool identityOf(const std::string& path, FileIdentity& identity) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  identity.volume = (uint64_t)info.st_dev;
  identity.file = (uint64_t)info.st_ino;
  return true;
}

std::string comparablePath(const std::string& path) { return path; }

bool sameNameInFolder(const std::string& one, const std::string& other) { return one == other; }

std::string realPathOf(const std::string& path) {
  char* resolved = realpath(path.c_str(), NULL);
  if (resolved == NULL) return "";
  std::string result = resolved;
  free(resolved);
  return result;
}

bool listFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* handle = opendir(folder.c_str());
  if (handle == NULL) return false;
  while (true) {
    // readdir returns NULL both at the end and on an error; only an errno that was cleared
    // beforehand tells them apart.
    errno = 0;
    struct dirent* item = readdir(handle);
    if (item == NULL) break;
    std::string name = item->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  int code = errno;
  closedir(handle);
  errno = code;
  return code == 0;
}

bool makeFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0755) == 0) return true;
  int code = errno;
  struct stat info;
  // A link to a folder passes too, because stat follows it. Anything else under that name is
  // reported as ENOTDIR.
  if (code == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  errno = code == EEXIST ? ENOTDIR : code;
  return false;
}

FILE* openFile(const std::string& path, OpenMode mode) {
  if (mode == openRead) return fopen(path.c_str(), "rbe");
  // O_TRUNC empties the file here, since fdopen does not truncate whatever its mode string says.
  int flags = (mode == openUpdate ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  int handle = open(path.c_str(), flags, 0644);
  if (handle < 0) return NULL;
  FILE* file = fdopen(handle, mode == openUpdate ? "w+b" : "wb");
  if (file == NULL) {
    int code = errno;
    close(handle);
    errno = code;
  }
  return file;
}

bool seekFile(FILE* file, uint64_t offset) { return fseeko(file, (off_t)offset, SEEK_SET) == 0; }

bool mapFile(const std::string& path, MappedFile& file) {
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  // Zeroed so that the S_ISDIR test below reads a defined mode even when fstat fails.
  struct stat info = {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(handle);
    errno = code == 0 ? EINVAL : code;
    return false;
  }
  file.size = (size_t)info.st_size;
  // mmap refuses a length of 0, so an empty file gets a non-null pointer to a static string;
  // unmapFile skips it by its size.
  if (file.size == 0) {
    file.data = (const unsigned char*)"";
    close(handle);
    return true;
  }
  void* view = mmap(NULL, file.size, PROT_READ, MAP_PRIVATE, handle, 0);
  int code = errno;
  // The mapping outlives the descriptor.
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

std::string createUniqueFile(const std::string& stem) {
  std::vector<char> buffer(stem.begin(), stem.end());
  // mkstemp replaces the six X in place, which is why the name sits in a writable, terminated
  // buffer.
  buffer.insert(buffer.end(), {'X', 'X', 'X', 'X', 'X', 'X', 0});
  int file = mkstemp(buffer.data());
  if (file < 0) return "";
  close(file);
  return buffer.data();
}

bool setExecutable(const std::string& path, bool executable) {
  // umask can only be read by setting it, so the old mask is put back at once. With a mask of 022
  // the modes become 0755 and 0644, in place of the owner-only mode mkstemp gave.
  mode_t mask = umask(0);
  umask(mask);
  return chmod(path.c_str(), (executable ? 0777 : 0666) & ~mask) == 0;
}

bool syncFile(const std::string& path) {
  // fsync sees only what has reached the kernel, so the writer must have flushed or closed its
  // stream before.
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  bool synced = fsync(file) == 0;
  int code = errno;
  close(file);
  errno = code;
  return synced;
}

// rename replaces an existing target in one step, but fails across file systems.
bool replaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

void removeFileNow(const char* path) { unlink(path); }

bool isBrokenPipe(int code) { return code == EPIPE; }

void blockInterrupts(bool block) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, NULL);
}

bool isPathSeparator(char c) { return c == '/'; }

size_t rootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool standardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

// A container or taskset may allow fewer cores than the machine has.
int usableCores() {
  // This fails when the machine has more cores than the fixed-size set can hold; the fallback may
  // then return 0 for an unknown count.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return (int)std::thread::hardware_concurrency();
}

// The fold is built in: a static packer cannot count on the locale files of
// the system it runs on (an empty root has none).
char16_t upperCaseUnit(char16_t unit) {
  const char16_t(*end)[2] = upperCasePairs + sizeof upperCasePairs / sizeof upperCasePairs[0];
  // The binary search needs the table sorted by its first column. A unit without an entry is
  // returned unchanged.
  const char16_t(*found)[2] =
      std::lower_bound(upperCasePairs, end, unit, [](const char16_t* pair, char16_t key) { return pair[0] < key; });
  return found != end && (*found)[0] == unit ? (*found)[1] : unit;
}

bool openExtractFolder(const std::string& path, ExtractFolder& folder) {
  int handle = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return false;
  // closedir closes the descriptor the listing was given, so it gets a duplicate and `handle`
  // stays open for createBelow.
  DIR* listing = fdopendir(dup(handle));
  if (listing == NULL) {
    int code = errno;
    close(handle);
    errno = code;
    return false;
  }
  bool empty = true;
  while (struct dirent* item = readdir(listing)) {
    if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0) empty = false;
  }
  closedir(listing);
  if (!empty) {
    close(handle);
    errno = ENOTEMPTY;
    return false;
  }
  folder.path = path;
  folder.handle = handle;
  return true;
}

// O_NOFOLLOW on every step: a link anywhere below the folder fails the call
// (ELOOP, or ENOTDIR for a link to a file), whether it was there before or
// appeared meanwhile.
FILE* createBelow(ExtractFolder& folder, const std::vector<std::string>& components) {
  // Walks on a duplicate, so the folder's own handle survives the closes below. For {"a", "b",
  // "c.txt"} the loop creates or enters a, then b, and c.txt is created in b. `components` must
  // not be empty.
  int parent = dup(folder.handle);
  if (parent < 0) return NULL;
  for (size_t i = 0; i + 1 < components.size(); i++) {
    const char* name = components[i].c_str();
    int next = -1;
    // EEXIST does not say what exists; the openat below accepts only a real folder.
    if (mkdirat(parent, name, 0755) == 0 || errno == EEXIST) {
      next = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    int code = errno;
    close(parent);
    errno = code;
    // After a failure `next` is -1 and the old parent is already closed, so returning leaks
    // nothing.
    parent = next;
    if (parent < 0) return NULL;
  }
  // O_EXCL makes an existing file fail with EEXIST instead of being overwritten.
  int file = openat(parent, components.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  int code = errno;
  close(parent);
  if (file < 0) {
    errno = code;
    return NULL;
  }
  FILE* stream = fdopen(file, "wb");
  if (stream == NULL) {
    code = errno;
    close(file);
    errno = code;
  }
  return stream;
}

void closeExtractFolder(ExtractFolder& folder) {
  if (folder.handle >= 0) close(folder.handle);
  // Reset so that a second call does not close a descriptor number reused since.
  folder.handle = -1;
}

FILE* openScratchFile() { return tmpfile(); }
