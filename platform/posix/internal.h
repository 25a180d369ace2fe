// What the files of the native Win32 implementation share with one another:
// text conversion, the size protocol of the string-returning calls, the path
// mapping and the handle table. Not for launcher code nor for tests.
#pragma once

#include <time.h>

#include <string>

#include "faults.h"

namespace native {

// Win32 error codes the shim gives that win32_native.h does not name.
const DWORD errorTooManyOpenFiles = 4;
const DWORD errorInvalidParameter = 87;
const DWORD errorInvalidName = 123;
const DWORD errorModuleNotFound = 126;
const DWORD errorFileNameTooLong = 206;
const DWORD errorBadNetPath = 53;
const DWORD errorGeneralFailure = 31;
const DWORD errorInvalidAddress = 487;
const DWORD errorMappedAlignment = 1132;
const DWORD stillActive = 259;

// --- text ---
size_t unitCount(const WCHAR* text);
// UTF-16 to UTF-8; a lone surrogate is encoded like a code point (3 bytes), so
// that every UTF-16 name has its own byte form.
std::string toUtf8(const WCHAR* text, size_t length);
std::string toUtf8(const std::u16string& text);
// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string fromUtf8(const char* text);
WCHAR foldAscii(WCHAR unit);  // A-Z to a-z, everything else unchanged
bool equalNoCase(const std::u16string& left, const std::u16string& right);
// The size protocol of the calls that copy text out: when `size` units hold the
// text and its NUL, copies and returns the length; otherwise returns length + 1.
DWORD copyOut(const std::u16string& text, WCHAR* buffer, DWORD size);

// --- paths ---
// The full Windows form of `name` by the rules of GetFullPathNameW; false for
// an empty name.
bool fullWindowsPath(const WCHAR* name, std::u16string& full);
// The POSIX path that a Windows path names, or false with the Win32 error that
// a file call on it gives.
bool mapPath(const WCHAR* windowsPath, std::string& posixPath, DWORD& error);
// The "\\?\X:\..." form of a POSIX path below the drive root, or false.
bool windowsPathOf(const std::string& posixPath, std::u16string& windowsPath);
// The Win32 error for an errno of a file call on `posixPath`: ENOENT splits into
// "file not found" (the parent directory exists) and "path not found".
DWORD errorForFile(int error, const std::string& posixPath);
DWORD errorFromErrno(int error);

// --- modules ---
const HMODULE userModule = (HMODULE)0x7FF10000;  // what GetModuleHandleW gives for user32.dll

// --- time ---
FILETIME fileTimeOf(const struct timespec& time);  // a POSIX time as a FILETIME count

// --- values the system gives ---
const std::u16string& configuredModulePath();

// --- handles ---
enum HandleKind : uint32_t { fileHandle = 1, mappingHandle, processHandle, threadHandle, mutexHandle, eventHandle, searchHandle };
struct HandleObject {
  uint32_t kind;
  int descriptor;   // file and mapping
  DWORD access;     // file: GENERIC_READ / GENERIC_WRITE bits
  uint64_t length;  // mapping: bytes a view of it covers
  size_t child;     // process and thread: index of the fake child; mutex: times owned
  std::u16string name;  // mutex and event: its name; search: the folder's POSIX path
  void* entries;        // search: the open directory stream
  std::string path;     // file: the POSIX path it was opened at (or renamed to)
  bool deletePending;   // file: FileDispositionInfo asked for its removal at the close
};
HANDLE newHandle(uint32_t kind);
bool liveEventNamed(const std::u16string& name);
// The object behind a live handle of that kind, else NULL (never dereferences
// a value it did not hand out).
HandleObject* findHandle(HANDLE handle, uint32_t kind);
void addView(const void* address, size_t length);
// A file handle is being closed: a removal it was given happens now.
void finishFileHandle(HandleObject* file);
void noteEntryRemoved();  // an entry left the disk through a call
bool removeView(const void* address, size_t& length);

// --- renames (refuseMove, crashAfterMove) ---
DWORD refusedMoveOf(const std::string& posixSource);  // the error a rename of it is refused with, or 0
void endAfterMoveWhenAsked();                          // the crash after a rename, when asked for

// --- threads, events and windows ---
bool isWaitable(HANDLE object);  // an event or a thread
DWORD waitForWaitable(HANDLE object, DWORD milliseconds);
void addEvent(HANDLE handle, bool manualReset, bool signaled);
void forgetWaitable(HANDLE object);  // its handle is being closed
void noteWriteForClock();
void noteReadForClock();
int destroyedWindowCount();

// --- files ---
// True for a POSIX path inside a folder that writeProtect made read-only.
bool writeProtected(const std::string& posixPath);

// --- mutexes ---
DWORD waitForMutex(HandleObject* mutex, DWORD milliseconds);
// Counts a file or directory call on `windowsPath` made while no named mutex
// is owned (within the folder countUnguardedOnlyBelow names, when it names one).
void noteFileOperation(const WCHAR* windowsPath);

// --- local allocations (LocalFree) ---
void* localAllocate(size_t bytes);

// --- clearing records, one per file that keeps some ---
void clearFileRecords();
void clearMappingRecords();
void clearFileInformationRecords();
void clearPathRecords();
void clearProcessRecords();
void clearMutexRecords();
void clearDesktopRecords();
void clearWindowRecords();

// --- back to a new process's values and no injected failure, one per file ---
void resetClock();
void resetCommandLine();
void resetEnvironment();
void resetErrors();
void resetFiles();
void resetPaths();
void resetMutexes();
void resetProcesses();
void resetRuntime();
void resetSystemPaths();
void resetDesktop();
void resetDirectoryEntries();
void resetFileInformation();
void resetWindows();
void resetStandardHandles();

}  // namespace native
