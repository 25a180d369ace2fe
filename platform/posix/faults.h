// Controls of the native Win32 implementation, for tests only: values the
// system would give, failures to inject, and a record of the calls made.
// Launcher code never includes this header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win32_native.h"

namespace native {

// --- Text, as the implementation converts it for POSIX ---------------------
std::string utf8Of(const std::u16string& text);
std::u16string utf16Of(const std::string& utf8);

// --- Paths -------------------------------------------------------------------
// Windows paths map onto one Linux directory, the drive root: "X:\a\b" is
// <root>/X/a/b. Other paths ("a\b", "\a") are taken relative to the Windows
// current directory (below), which itself lives under the drive root.
void setDriveRoot(const std::string& posixDirectory);
std::string toPosixPath(const std::u16string& windowsPath);
void setCurrentDirectory(const std::u16string& windowsPath);  // default "C:\work"

// --- Values the system gives -------------------------------------------------
void setModulePath(const std::u16string& path);                 // GetModuleFileNameW; empty: it fails with 0
void setTempPath(const std::u16string& path);                   // GetTempPathW
void setShellFolder(int csidl, HRESULT result, const std::u16string& path);  // SHGetFolderPathW
void setShortPathAlias(const std::u16string& longPrefix, const std::u16string& shortPrefix);
void failShortPathSecondCall(bool fail);                        // GetShortPathNameW's 2nd call gives 0
void setCommandLine(const std::u16string& commandLine);         // GetCommandLineW
void setArgumentZero(const std::u16string& argument);           // programArgumentZero()
void setProcessId(DWORD id);                                    // GetCurrentProcessId
void setSystemTime(uint64_t fileTimeCount);                     // GetSystemTimeAsFileTime
void setPerformanceCounter(int64_t value);                      // QueryPerformanceCounter
// FormatMessageA: the text for a code; noText makes the call give none (result 0).
void setSystemText(DWORD code, const std::string& text);
void setNoSystemText(DWORD code);

// --- Failures to inject ------------------------------------------------------
void failWriteFileAt(int nth, DWORD error);                     // nth WriteFile from now (1-based) fails
// The nth ReadFile from now (1-based) fails with `error`; with 0 it succeeds
// but reads nothing, as at a file cut short since its size was taken.
void failReadFileAt(int nth, DWORD error);
void refuseDirectory(const std::u16string& path, DWORD error);  // CreateDirectoryW on exactly this path
// A folder on a read-only volume: within it (the folder itself included)
// every open for writing, CreateDirectoryW, MoveFileExW and DeleteFileW
// fails with ERROR_WRITE_PROTECT; reads go on.
void writeProtect(const std::u16string& folder);
void failConsoleHandlerRegistration(bool fail);
void failCreateProcess(DWORD error);                            // 0: CreateProcessW succeeds
// The child that a successful CreateProcessW "starts": its exit code, whether
// GetExitCodeProcess can read it, and whether it keeps running: then a timed
// wait on it times out at once, an unbounded wait blocks until TerminateProcess
// ends it (or, with no console handler registered to do that, ends it at once).
void setChild(DWORD exitCode, bool exitCodeReadable, bool keepsRunning);
// A running child ends by itself (with its exit code) at the nth look from now
// that does not wait (WaitForSingleObject with 0 ms) at whether it has ended,
// or, when an unbounded wait for it comes first, during that wait.
void endChildAfterPolls(int nth);
// Named mutexes: CreateMutexW fails with `error` (cannotCreate), or the first
// wait on a mutex reports that its holder died (abandoned), or every wait on
// one fails from now on (waitFails).
enum class MutexFault { none, cannotCreate, abandoned, waitFails };
void setMutexFault(MutexFault fault, DWORD error = ERROR_ACCESS_DENIED);

// Standard handles: what GetStdHandle gives for each stream and what
// GetFileType says of it. Default: a pipe for all three.
enum class StandardHandle { pipe, console, file, unknownType, null, invalid };
void setStandardHandle(DWORD which, StandardHandle kind);
// The window station's UOI_FLAGS: visible (an interactive desktop, the
// default), hidden (a service's), or a query that fails.
enum class WindowStation { visible, hidden, queryFails };
void setWindowStation(WindowStation station);
// A message box either gets its OK at once (answered) or waits for somebody
// who never comes: then the box's modal loop runs the thread's timers, the
// earliest first, until a WM_CLOSE reaches the box, and gives up when none is left.
void setBoxAnswered(bool answered);
struct MessageBoxRecord {
  std::u16string title, text;
  DWORD style = 0;
  bool resourceIcon = false;   // MB_USERICON with icon resource 1 of the own module
  bool closedByTimer = false;  // a WM_CLOSE from a timer ended it
  uint64_t openMilliseconds = 0;  // how long it stayed open (timer time)
  int timersLeft = 0;          // thread timers still set after it closed
  int mutexesHeld = 0;         // named mutexes the process owned while it was open
};
const std::vector<MessageBoxRecord>& messageBoxes();
// Also appends each box to this file, for boxes shown in a forked run
// (RunResult reads them back); empty: only in memory.
void recordMessageBoxesTo(const std::string& posixFile);
std::vector<MessageBoxRecord> readMessageBoxRecords(const std::string& posixFile);

// Named objects of other processes: an event that exists (OpenEventW finds
// it), a mutex that another process holds (a wait with a time-out times out).
void setEventElsewhere(const std::u16string& name);
void holdMutexElsewhere(const std::u16string& name);
// Another process that ran while this one was about to create the mutex
// `mutexName`: from that CreateMutexW on, the event `eventName` exists
// elsewhere (a launcher that took that mutex, made its mark and let go).
void setEventElsewhereAtMutex(const std::u16string& mutexName, const std::u16string& eventName);
// A rename of what is at this path (FileRenameInfo on a handle of it) fails
// with `error` (0: no more); with crashAfterMove the
// process ends (exit code 77) right after a rename that succeeded, as a power
// cut between the rename and what follows would.
void refuseMove(const std::u16string& from, DWORD error);
// What another process does just before the next folder listing (the next
// FindFirstFileW or FindFirstFileExW) begins; called once.
void atNextListing(const std::function<void()>& change);
void crashAfterMove(bool crash);
const int crashExitCode = 77;

// The volume a file lies on: the name of its file system (default "NTFS"),
// and whether FileIdInfo is refused, as before Windows 8.
void setFileSystemName(const std::u16string& name);
void refuseFileIdInformation(bool refuse);
// Once GetFinalPathNameByHandleW has answered for a handle of the entry now at
// this path (whatever its name by then), the entry is moved aside (its name
// and ".moved") and a symbolic link to posixTarget takes its name: a link that
// appears between a check and what follows it. Once.
void replaceWithLinkAfterCheck(const std::u16string& windowsPath, const std::string& posixTarget);

// The tick clock (GetTickCount64): real milliseconds unless fixed here; each
// WriteFile, and each ReadFile, then moves it on by the given step.
void setTickCount(ULONGLONG milliseconds);
void advanceTickOnWrite(ULONGLONG milliseconds);
void advanceTickOnRead(ULONGLONG milliseconds);
// The real time each paint (in EndPaint) and each WriteFile take, as under
// Wine, where both cost calls to its server; 0 for none.
void setRealDurations(unsigned paintMicroseconds, unsigned writeMicroseconds);
struct WindowRecord {
  std::u16string className, title;
  DWORD style = 0;
  bool shown = false;
  bool destroyed = false;
  int paints = 0;  // WM_PAINT messages its procedure got
  RECT place = {};  // where SetWindowPos put it last, right and bottom exclusive
  LONG fontHeight = 0;  // of the font selected when its text was drawn last, 0 for none
  int iconSize = 0;     // the size its icon was drawn at last
};
// The screen's DPI (GetDeviceCaps) and the window's own (GetDpiForWindow);
// a window DPI of 0 is a system without GetDpiForWindow. Both 96 at start.
void setDpi(int screenDpi, int windowDpi);
// Sends WM_DPICHANGED with the new DPI and the system's suggested place to the
// window that is shown, from its own thread's next message check.
void changeWindowDpi(int dpi, RECT suggested);
std::vector<WindowRecord> windowsCreated();  // every window made, destroyed or not
void joinThreads();  // waits until every thread that CreateThread started has ended
void failCreateThread(DWORD error);  // 0: CreateThread succeeds
int createThreadCalls();             // CreateThread calls so far, failed or not
std::vector<DWORD> foregroundAllowed();      // AllowSetForegroundWindow's process ids

// --- Record of calls ---------------------------------------------------------
struct DirectoryCall {
  std::u16string path;
  bool succeeded;
  DWORD error;  // GetLastError after a failed call, else 0
};
struct LaunchRecord {
  std::u16string applicationName;
  std::u16string commandLine;
  BOOL inheritHandles;
  DWORD creationFlags;
  bool environmentNull;
  bool currentDirectoryNull;
  DWORD startupFlags;
  HANDLE stdInput, stdOutput, stdError;
  int mutexesHeld;  // named mutexes this process owned at the call
  int windowsDestroyed;  // windows destroyed before the call
  int entriesRemoved;    // files and folders removed from the disk before the call
};
const std::vector<DirectoryCall>& directoryCalls();
const std::vector<LaunchRecord>& launches();
const std::vector<std::u16string>& mutexNames();  // CreateMutexW names, in call order
int mutexesHeld();             // named mutexes this process owns now
// File and directory calls made while this process owned no named mutex; only
// those on paths at or below `folder` once countUnguardedOnlyBelow names one.
int unguardedFileOperations();
void countUnguardedOnlyBelow(const std::u16string& folder);
int entriesRemoved();          // files and folders removed from the disk so far
int writeFileCalls();          // WriteFile calls so far
int fileOpensForWriting();     // CreateFileW calls with GENERIC_WRITE so far
int fileOpensForReading();     // CreateFileW calls with GENERIC_READ alone so far
int readFileCalls();           // ReadFile calls so far
int mappingsCreated();         // CreateFileMappingW calls so far, failed or not
int moduleFileNameCalls();     // GetModuleFileNameW calls so far
int shortPathCalls();          // GetShortPathNameW calls so far
int shellFolderCalls(int csidl);
int terminations();            // TerminateProcess calls so far
int endlessSleeps();           // threads in Sleep(INFINITE), which never returns
UINT lastTerminationCode();
int openHandles();             // file, mapping, view, process and thread handles not yet closed
void closeOpenHandles();       // what a process's end would close: for harnesses that run many
PHANDLER_ROUTINE registeredConsoleHandler();
void clearRecords();
// Everything above back to how a new process finds it: the values the system
// gives, no failure to inject, empty records, no handle open, the environment
// read anew from the POSIX one. The drive root goes back to the default.
void resetSystem();

}  // namespace native
