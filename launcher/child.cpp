#include "child.h"

#include "../core/fatal.h"
#include "../payload/lock.h"
#include "../payload/old_builds.h"
#include "../payload/unpack_window.h"
#include "../resources/constants.h"
#include "../core/buffers.h"
#include "../core/text.h"

static const DWORD consoleGraceMilliseconds = 5000;

// The child's process handle, shared with the console handler's threads.
// Only the main thread closes it, under the lock.
static HANDLE childProcess;
static CRITICAL_SECTION childLock;
// Set under the lock once the handler has acted on an event: the system's
// default handling is then ending the launcher, and the child's exit code
// must not end it first.
static bool consoleEventSeen;

// Length of the text in the command-line buffer while an argument is appended,
// so that appending stays linear in the argument's length.
static size_t commandLength;

static void appendUnitToCommandLine(WCHAR unit) {
  if (commandLength + 1 >= commandLineCapacity) abortProcess();
  commandLine[commandLength++] = unit;
  commandLine[commandLength] = 0;
}

static void appendTextToCommandLine(const WCHAR* text) {
  for (size_t i = 0; text[i] != 0; i++) appendUnitToCommandLine(text[i]);
}

static bool needsQuotes(const WCHAR* argument) {
  for (size_t i = 0; argument[i] != 0; i++) {
    WCHAR c = argument[i];
    if (c == W(' ') || c == W('\t') || c == W('\n') || c == W('\v') || c == W('"')) return true;
  }
  return false;
}

static void appendBackslashes(size_t count) {
  for (size_t i = 0; i < count; i++) appendUnitToCommandLine(W('\\'));
}

// The inverse of the system's splitting rules: backslashes are literal unless
// they precede a double quote, where 2n give n and 2n + 1 give n and a quote.
void appendArgument(const WCHAR* argument) {
  commandLength = textLength(commandLine);
  if (argument[0] == 0) {
    // An empty argument is kept as "" so that the child sees it too.
    appendTextToCommandLine(W("\"\""));
    return;
  }
  if (!needsQuotes(argument)) {
    appendTextToCommandLine(argument);
    return;
  }
  appendUnitToCommandLine(W('"'));
  size_t i = 0;
  for (;;) {
    size_t backslashes = 0;
    while (argument[i] == W('\\')) {
      backslashes++;
      i++;
    }
    if (argument[i] == 0) {
      appendBackslashes(2 * backslashes);  // doubled, so the closing quote stays a quote
      break;
    }
    if (argument[i] == W('"')) {
      appendBackslashes(2 * backslashes + 1);  // doubled, plus one to escape the quote
    } else {
      appendBackslashes(backslashes);
    }
    appendUnitToCommandLine(argument[i]);
    i++;
  }
  appendUnitToCommandLine(W('"'));
}

static void buildCommandLine() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL) abortProcess();
  commandLine[0] = 0;
  if (GetModuleFileNameW(NULL, modulePath, pathCapacity) == 0) abortProcess();
  modulePath[pathCapacity - 1] = 0;
  // The child's argument 0 is the launcher's full path, not the name it was started by.
  arguments[0] = modulePath;
  for (int i = 0; i < count; i++) {
    if (i > 0) appendUnitToCommandLine(W(' '));
    appendArgument(arguments[i]);
  }
}

DWORD launchChild() {
  buildCommandLine();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(childExecutable, commandLine, NULL, NULL, TRUE, NORMAL_PRIORITY_CLASS, NULL, NULL,
                      &startup, &process)) {
    fatalSystemError("Error, couldn't launch child", GetLastError());
  }
  unlockTargetDirectory();  // held this long only for --keep-builds; else already let go
  closeUnpackWindow(process.dwProcessId);
  CloseHandle(process.hThread);
  EnterCriticalSection(&childLock);
  childProcess = process.hProcess;
  LeaveCriticalSection(&childLock);

  DWORD exitCode = 0;
  if (childProcess == NULL) return 0;
  // Older builds go while the program runs, so that it starts as fast as
  // without them; its end stops the removal, and a later start finishes it.
  // No lock while removing or waiting: nobody else closes the handle.
  if (keptBuilds > 0) removeOldBuilds(keptBuilds, childProcess);
  WaitForSingleObject(childProcess, INFINITE);
  if (!GetExitCodeProcess(childProcess, &exitCode)) exitCode = 1;
  EnterCriticalSection(&childLock);
  CloseHandle(childProcess);
  childProcess = NULL;
  bool interrupted = consoleEventSeen;
  LeaveCriticalSection(&childLock);
  // The default handling ends the process; this thread only waits for it.
  if (interrupted) {
    for (;;) Sleep(INFINITE);
  }
  return exitCode;
}

// The lock and the state it guards start here, before any event can reach the handler.
bool registerConsoleHandler() {
  InitializeCriticalSection(&childLock);
  childProcess = NULL;
  consoleEventSeen = false;
  return SetConsoleCtrlHandler(consoleControlHandler, TRUE) != FALSE;
}

// Runs on a thread of its own for each console event. The child shares the
// console and gets the event itself; this only gives it time to end, then
// ends it. Returning FALSE lets the default handling end the launcher.
BOOL WINAPI consoleControlHandler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EnterCriticalSection(&childLock);
      if (childProcess != NULL && WaitForSingleObject(childProcess, consoleGraceMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(childProcess, 0);
      }
      consoleEventSeen = true;
      LeaveCriticalSection(&childLock);
      break;
    default:
      break;
  }
  return FALSE;
}
