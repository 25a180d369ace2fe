// Child processes and the console handler. No process is really started: a
// launch is recorded, and the "child" follows the behaviour set by setChild.
// A file counts as a program when it starts with "MZ", the executable signature;
// any other file fails with ERROR_BAD_EXE_FORMAT. A missing one fails as a
// file open does (ERROR_FILE_NOT_FOUND, or ERROR_PATH_NOT_FOUND without its
// directory).
//
// A child that keeps running: a bounded wait on it times out at once (nothing
// really sleeps). An endless wait blocks until TerminateProcess ends it when a
// console handler is registered, since that handler's threads are what ends a
// child from outside; with none, nothing could, so the child ends there and
// then with its own exit code.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "internal.h"

namespace native {

struct Child {
  DWORD exitCode;
  bool exitCodeReadable;
  bool running;
};

// A deque, so that a child stays in place while another thread adds one.
static std::deque<Child> children;
static std::mutex childLock;
static std::condition_variable childEnded;
static const Child defaultChild = {0, true, false};
static Child nextChild = defaultChild;
static DWORD createProcessError;
static int pollsUntilEnd;  // 0: a running child never ends by itself
static bool consoleRegistrationFails;
static PHANDLER_ROUTINE consoleHandler;
static std::vector<LaunchRecord> launchRecord;
static std::atomic<int> terminationCount;
static std::atomic<int> endlessSleepCount;
static UINT terminationCode;

static const DWORD firstProcessId = 4100;

void failCreateProcess(DWORD error) { createProcessError = error; }
void failConsoleHandlerRegistration(bool fail) { consoleRegistrationFails = fail; }
void setChild(DWORD exitCode, bool exitCodeReadable, bool keepsRunning) {
  nextChild = Child{exitCode, exitCodeReadable, keepsRunning};
}
void endChildAfterPolls(int nth) { pollsUntilEnd = nth > 0 ? nth : 0; }

const std::vector<LaunchRecord>& launches() { return launchRecord; }
int terminations() { return terminationCount; }
int endlessSleeps() { return endlessSleepCount; }
UINT lastTerminationCode() { return terminationCode; }
PHANDLER_ROUTINE registeredConsoleHandler() { return consoleHandler; }

void resetProcesses() {
  std::lock_guard<std::mutex> hold(childLock);
  children.clear();
  nextChild = defaultChild;
  createProcessError = 0;
  pollsUntilEnd = 0;
  consoleRegistrationFails = false;
}

void clearProcessRecords() {
  launchRecord.clear();
  terminationCount = 0;
  endlessSleepCount = 0;
  terminationCode = 0;
  consoleHandler = NULL;
}

// 0 when the file at `name` is a program, else the error CreateProcessW gives.
static DWORD checkProgram(LPCWSTR name) {
  if (name == NULL || name[0] == 0) return ERROR_FILE_NOT_FOUND;
  std::string path;
  DWORD error = 0;
  if (!mapPath(name, path, error)) return error;
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errorForFile(errno, path);
  struct stat status;
  char signature[2] = {0, 0};
  bool directory = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
  ssize_t got = directory ? 0 : read(descriptor, signature, 2);
  close(descriptor);
  if (directory) return ERROR_ACCESS_DENIED;
  return got == 2 && signature[0] == 'M' && signature[1] == 'Z' ? 0 : ERROR_BAD_EXE_FORMAT;
}

// Call with childLock held.
static Child* findChild(HANDLE handle, bool threadToo) {
  HandleObject* object = findHandle(handle, processHandle);
  if (object == NULL && threadToo) object = findHandle(handle, threadHandle);
  return object == NULL ? NULL : &children[object->child];
}

}  // namespace native

using namespace native;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  // Every call is recorded, also one that fails.
  LaunchRecord record;
  record.applicationName = applicationName != NULL ? applicationName : u"";
  record.commandLine = commandLine != NULL ? commandLine : u"";
  record.inheritHandles = inheritHandles;
  record.creationFlags = creationFlags;
  record.environmentNull = environment == NULL;
  record.currentDirectoryNull = currentDirectory == NULL;
  record.startupFlags = startupInfo != NULL ? startupInfo->dwFlags : 0;
  record.stdInput = startupInfo != NULL ? startupInfo->hStdInput : NULL;
  record.stdOutput = startupInfo != NULL ? startupInfo->hStdOutput : NULL;
  record.stdError = startupInfo != NULL ? startupInfo->hStdError : NULL;
  record.mutexesHeld = mutexesHeld();
  record.windowsDestroyed = destroyedWindowCount();
  record.entriesRemoved = entriesRemoved();
  launchRecord.push_back(record);

  DWORD error = createProcessError;
  if (error == 0 && (startupInfo == NULL || processInformation == NULL)) error = errorInvalidParameter;
  if (error == 0) error = checkProgram(applicationName);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(childLock);
  size_t index = children.size();
  children.push_back(nextChild);
  processInformation->hProcess = newHandle(processHandle);
  processInformation->hThread = newHandle(threadHandle);
  findHandle(processInformation->hProcess, processHandle)->child = index;
  findHandle(processInformation->hThread, threadHandle)->child = index;
  processInformation->dwProcessId = firstProcessId + 4 * (DWORD)index;
  processInformation->dwThreadId = firstProcessId + 4 * (DWORD)index + 2;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  if (HandleObject* mutex = findHandle(object, mutexHandle)) return waitForMutex(mutex, milliseconds);
  if (isWaitable(object)) return waitForWaitable(object, milliseconds);
  std::unique_lock<std::mutex> hold(childLock);
  Child* child = findChild(object, true);
  if (child == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (!child->running) return WAIT_OBJECT_0;
  if (milliseconds == 0 && pollsUntilEnd > 0 && --pollsUntilEnd == 0) {
    child->running = false;
    childEnded.notify_all();
    return WAIT_OBJECT_0;
  }
  if (milliseconds != INFINITE) return WAIT_TIMEOUT;
  if (pollsUntilEnd > 0) {  // it was to end by itself; it does while this waits
    pollsUntilEnd = 0;
    child->running = false;
    return WAIT_OBJECT_0;
  }
  if (consoleHandler != NULL) {
    childEnded.wait(hold, [child] { return !child->running; });
  } else {
    child->running = false;
  }
  return WAIT_OBJECT_0;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  std::lock_guard<std::mutex> hold(childLock);
  Child* child = findChild(process, false);
  if (child == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!child->exitCodeReadable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (exitCode == NULL) {
    SetLastError(errorInvalidParameter);
    return FALSE;
  }
  *exitCode = child->running ? stillActive : child->exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  std::lock_guard<std::mutex> hold(childLock);
  terminationCount++;
  terminationCode = exitCode;
  Child* child = findChild(process, false);
  if (child == NULL) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!child->running) {
    SetLastError(ERROR_ACCESS_DENIED);  // it has ended already
    return FALSE;
  }
  child->running = false;
  child->exitCode = exitCode;
  childEnded.notify_all();
  return TRUE;
}

// Nothing really sleeps: a bounded sleep returns at once. An endless one is
// how a thread waits for its process to be ended by someone else; it never returns.
void Sleep(DWORD milliseconds) {
  if (milliseconds != INFINITE) return;
  endlessSleepCount++;
  for (;;) pause();
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (consoleRegistrationFails) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (add) {
    if (handler != NULL) consoleHandler = handler;
    return TRUE;
  }
  if (handler != NULL && handler != consoleHandler) {
    SetLastError(errorInvalidParameter);
    return FALSE;
  }
  if (handler != NULL) consoleHandler = NULL;
  return TRUE;
}
