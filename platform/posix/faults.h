// Controls of the native Win32 implementation, for tests only: values the
// system would give, failures to inject, and a record of the calls made.
// Launcher code never includes this header.
#pragma once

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
void refuseDirectory(const std::u16string& path, DWORD error);  // CreateDirectoryW on exactly this path
void failConsoleHandlerRegistration(bool fail);
void failCreateProcess(DWORD error);                            // 0: CreateProcessW succeeds
// The child that a successful CreateProcessW "starts": its exit code, whether
// GetExitCodeProcess can read it, and whether it keeps running: then a timed
// wait on it times out at once, an unbounded wait blocks until TerminateProcess
// ends it (or, with no console handler registered to do that, ends it at once).
void setChild(DWORD exitCode, bool exitCodeReadable, bool keepsRunning);
// Named mutexes: CreateMutexW fails with `error` (cannotCreate), or the first
// wait on a mutex reports that its holder died (abandoned), or fails (waitFails).
enum class MutexFault { none, cannotCreate, abandoned, waitFails };
void setMutexFault(MutexFault fault, DWORD error = ERROR_ACCESS_DENIED);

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
};
const std::vector<DirectoryCall>& directoryCalls();
const std::vector<LaunchRecord>& launches();
const std::vector<std::u16string>& mutexNames();  // CreateMutexW names, in call order
int mutexesHeld();             // named mutexes this process owns now
// File opens and directory creations made while this process owned no named mutex.
int unguardedFileOperations();
int writeFileCalls();          // WriteFile calls so far
int fileOpensForWriting();     // CreateFileW calls with GENERIC_WRITE so far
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
