// Where the packer meets the operating system: files, folders, the console and
// the cores. Paths are UTF-8 on every system; a failing call sets errno, so
// callers report with strerror as they would on POSIX.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct FileStatus {
  bool isFile = false;
  bool isFolder = false;
  bool isLink = false;  // a symbolic link (or junction) that was not followed
  uint64_t size = 0;
};
// With `followLinks` false a link describes itself.
bool statusOf(const std::string& path, bool followLinks, FileStatus& status);
// The absolute path with links resolved and "/" between components; "" on failure.
std::string realPathOf(const std::string& path);
// What a file or folder is to the system, however a path names it: the
// device and inode on POSIX, the volume serial number and file ID on
// Windows, which its 8.3 alias and every case of its name reach alike.
struct FileIdentity {
  uint64_t volume = 0, file = 0;
  bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};
// The identity of what exists at `path`, links followed; false when nothing does.
bool identityOf(const std::string& path, FileIdentity& identity);
// The path as the system reads it, for comparing names: on Windows full,
// with "\", "." and ".." resolved and the dots and blanks that end a name
// dropped; on POSIX as it is.
std::string comparablePath(const std::string& path);
// Whether two names in one folder name one entry: byte for byte on POSIX,
// without case on Windows (CompareStringOrdinal, as NTFS compares them).
bool sameNameInFolder(const std::string& one, const std::string& other);
// The names in a folder, without "." and "..".
bool listFolder(const std::string& folder, std::vector<std::string>& names);
// Creates one folder; true when a folder of that name exists already.
bool makeFolder(const std::string& folder);

enum OpenMode {
  openRead,
  openWrite,   // created or truncated, never through a link at the last component
  openUpdate,  // openWrite, and readable too
};
FILE* openFile(const std::string& path, OpenMode mode);
bool seekFile(FILE* file, uint64_t offset);
// A new file in the system's temporary folder, read and written, removed
// when closed; NULL with errno set when there is none.
FILE* openScratchFile();

// A read-only view of a whole file.
struct MappedFile {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
bool mapFile(const std::string& path, MappedFile& file);
void unmapFile(MappedFile& file);

// Creates a new empty file named `stem` and a few unique characters; its
// name, or "" on failure.
std::string createUniqueFile(const std::string& stem);
// The steps that put a finished output in place.
bool setExecutable(const std::string& path, bool executable);
bool syncFile(const std::string& path);
bool replaceFile(const std::string& from, const std::string& to);
// Safe to call from the interrupt cleanup.
void removeFileNow(const char* path);

// Runs `cleanup` when the user or the system interrupts the pack, then ends
// the process as the interruption would have.
void installInterruptCleanup(void (*cleanup)());
// Whether a failed write of standard output or error met a pipe whose
// reader is gone; `code` is the errno the write left.
bool isBrokenPipe(int code);
// Ends the process, silently, as a write to a closed pipe ends a tool: by
// SIGPIPE where the system has it, else with exit code 2.
[[noreturn]] void endByBrokenPipe();
// Keeps interruptions off the calling thread (true) or lets them in again;
// threads started meanwhile inherit that.
void blockInterrupts(bool block);

// The folder --extract writes into, and files created below it one
// component at a time, each relative to its parent folder and never through
// a link (on Windows: never through a reparse point), so that nothing placed
// inside the folder meanwhile can lead a file out of it.
struct ExtractFolder {
  std::string path;
  int handle = -1;  // the open folder where the system has such handles
};
// Opens the folder `path`; false with errno set when it cannot, and with
// ENOTEMPTY when it holds anything.
bool openExtractFolder(const std::string& path, ExtractFolder& folder);
// A new file at the relative `components` (folders, then the file's name,
// UTF-8), its folders created as needed; NULL with errno set when a component
// is a link, a file stands in for a folder or the file exists already.
FILE* createBelow(ExtractFolder& folder, const std::vector<std::string>& components);
void closeExtractFolder(ExtractFolder& folder);

bool isPathSeparator(char c);
// The length of the root that starts `path` ("/", "C:\"), 0 for a relative path.
size_t rootLength(const std::string& path);

// Progress is drawn on standard error, and only on a terminal unless asked for.
bool standardErrorIsTerminal();
// The cores this process may run on.
int usableCores();
// The upper case of a non-ASCII BMP unit as the system's names compare it.
char16_t upperCaseUnit(char16_t unit);
