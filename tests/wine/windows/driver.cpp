// driver.exe: starts one program with an exact command line and reports, on its
// own standard output, what happened.
//
//   driver.exe [OPTION]... -- COMMAND_LINE
//   driver.exe [OPTION]... --cmdline-hex HEX
//   driver.exe [OPTION]... --cmdline-file PATH
//
// COMMAND_LINE is the rest of the driver's own command line (GetCommandLineW)
// after the "--" and one space, verbatim. Started from a Unix shell, Wine builds
// that line from the Unix arguments and may add quotes, so exact tests use
// --cmdline-hex: the command line as UTF-16LE bytes in hex ("4100" is "A").
// The driver's own command line is bounded, so long lines come in a file of
// UTF-16LE units (no byte-order mark): --cmdline-file.
//
// Options:
//   --exe PATH         application name for CreateProcessW (default: none, the
//                      system takes the program from the command line)
//   --env NAME=VALUE   set a variable in the child's environment
//   --env-hex HEX      the same, NAME=VALUE given as UTF-16LE hex (any text, exactly)
//   --unset NAME       remove a variable (names compare without case)
//   --clear-env        start the child's environment empty instead of the driver's
//   --stdin  none|inherit|file:PATH|text:STRING|hex:HEX
//   --stdout none|inherit|file:PATH|pipe
//   --stderr none|inherit|file:PATH|pipe|stdout   (stdout: the same handle as --stdout)
//                      "none" passes NULL handles; "pipe" collects the output.
//                      When all three are inherit (the default) the child is
//                      started as a console parent would: without
//                      STARTF_USESTDHANDLES. Otherwise the three handles are
//                      passed through STARTF_USESTDHANDLES.
//   --cwd DIR          the child's current directory
//   --flag NAME        creation flag: new-console, detached, no-window, new-group
//   --timeout MS       bound of the whole wait (default 60000)
//   --copies N         start N copies of the program at once (each made
//                      suspended, then all resumed together), with --copies-dir DIR:
//                      copy I writes its standard output and error to
//                      DIR\copy-I.out and DIR\copy-I.err, and PROBE_REPORT_DIR
//                      is DIR. Reports "copy.I.pid=N" and "copy.I.exit=0x..."
//                      (or "copy.I.timeout=1"); the standard handle options do not apply.
//   --kill-after MS    with --copies: after MS, copy 0 is terminated (exit code
//                      0xDEAD) if it still runs: "kill.sent=1", else "kill.sent=0"
//   --ctrl-c-after MS  after MS, a Ctrl-C event to every process on the
//                      driver's console (the driver itself ignores it, and
//                      ends only after its own handler's thread has ended).
//                      Under Wine the driver then makes a console of its own
//                      (its inherited one delivers no events); console programs
//                      it starts share it, and so do their console children.
//                      A GUI program has no console: its console child gets a
//                      new one and the event reaches neither. Wine's default
//                      handler ends a process with exit code 0, where Windows
//                      gives 0xC000013A.
//   --event NAME       the event --ctrl-c-after sends: ctrl-c (the default),
//                      ctrl-break or close. Wine's own delivery knows only
//                      Ctrl-C; the others are always delivered as --deliver does.
//   --event-when FILE  --ctrl-c-after counts from the moment FILE exists (the
//                      probe's report: the child is running and has set up
//                      its handlers), so that a slow start cannot miss it
//   --deliver          deliver the event process by process, parents first,
//                      the way the system does it (see deliverEvent), instead
//                      of through GenerateConsoleCtrlEvent
//   --find-window MS   look for a visible top-level window of the program for up
//                      to MS after its start (its title, class and the text of
//                      its Static controls are reported); the wait goes on after it
//   --hold-window FILE with --find-window: keep the window until FILE exists
//                      (a screenshot is taken meanwhile), within the timeout
//   --close-window     with --find-window: close the window found (WM_CLOSE)
//
// Report lines, ASCII:
//   pid=N                        right after the start
//   stdout-hex=HEX, stderr-hex=HEX   what a "pipe" collected (after the end)
//   ctrl-c-sent=1, ctrl-c-to-exit-ms=N   with --ctrl-c-after, when it was sent
//   ctrl-c-sent=0                the program ended before the event was due
//   window-found=1, window-title=T, window-class=C, window-text=T (escaped
//   UTF-16, report_text.h), window-found-ms=N; or window-found=0
//   exit=0xXXXXXXXX              the full 32-bit exit code; the driver exits 0
// On timeout the program and its descendants are ended, "timeout=1" is printed
// and the driver exits 99. A usage or system error prints "driver-error=TEXT"
// and the driver exits 98.
#include <windows.h>
#include <tlhelp32.h>

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "report_text.h"

static const DWORD timeoutExitCode = 99;
static const DWORD errorExitCode = 98;

static const size_t optionCapacity = 256;
static const size_t outputCapacity = 16 << 20;

static WCHAR decodedArguments[65536];
static WCHAR* arguments[optionCapacity];
static const WCHAR* argumentEnds[optionCapacity];
static size_t argumentCount;

static WCHAR childCommandLine[65536];
static bool commandLineGiven;
static const WCHAR* applicationName;
static const WCHAR* workingDirectory;
static DWORD creationFlags = CREATE_UNICODE_ENVIRONMENT;
static DWORD timeoutMs = 60000;
static DWORD ctrlCAfterMs;
static bool ctrlCWanted;
static const WCHAR* eventWhenFile;
static const WCHAR* eventName = L"ctrl-c";
static bool deliverWanted;
static DWORD copyCount;
static const WCHAR* copiesDirectory;
static DWORD killAfterMs;
static bool killWanted;

static DWORD findWindowMs;
static bool findWindowWanted;
static const WCHAR* holdWindowFile;
static bool closeWindowWanted;

static const DWORD copyLimit = 64;
static const UINT killedExitCode = 0xDEAD;

static const WCHAR* setVariables[optionCapacity];
static size_t setCount;
static const WCHAR* unsetVariables[optionCapacity];
static size_t unsetCount;
static bool clearEnvironment;
static WCHAR decodedVariables[1 << 20];
static size_t decodedVariablesUsed;

static const WCHAR* streamModes[3] = {L"inherit", L"inherit", L"inherit"};
static const DWORD standardIds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
static const char* const streamNames[3] = {"stdin", "stdout", "stderr"};

static const WCHAR* environmentEntries[8192];
static size_t environmentCount;
static WCHAR environmentBlock[1 << 20];

static unsigned char stdinBytes[1 << 20];
static size_t stdinLength;

struct Capture {
  HANDLE readEnd;
  unsigned char* bytes;
  size_t length;
  bool overflowed;
  HANDLE thread;
};
static unsigned char capturedBytes[2][outputCapacity];
static Capture captures[2];

static char lineBytes[2 * outputCapacity + 64];

static void printLine(const char* key, const char* value) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendAscii(&line, key);
  appendAscii(&line, "=");
  appendAscii(&line, value);
  appendAscii(&line, "\n");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
}

static void printNumberLine(const char* key, unsigned long long value) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendNumberLine(&line, key, value);
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
}

[[noreturn]] static void fail(const char* what) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendAscii(&line, "driver-error=");
  appendAscii(&line, what);
  appendAscii(&line, " (system error ");
  appendNumber(&line, GetLastError());
  appendAscii(&line, ")\n");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
  ExitProcess(errorExitCode);
}

static bool isBlank(WCHAR unit) {
  return unit == L' ' || unit == L'\t';
}

// Splits the driver's own command line by the usual quoting rules, keeping
// where each argument ends so that the text after "--" can be taken verbatim.
static void splitOwnCommandLine(const WCHAR* line) {
  WCHAR* out = decodedArguments;
  WCHAR* outEnd = decodedArguments + sizeof decodedArguments / sizeof(WCHAR) - 1;
  const WCHAR* next = line;
  while (argumentCount < optionCapacity) {
    while (isBlank(*next)) next++;
    if (*next == 0) break;
    arguments[argumentCount] = out;
    bool quoted = false;
    while (*next != 0 && (quoted || !isBlank(*next)) && out < outEnd) {
      size_t backslashes = 0;
      while (*next == L'\\') {
        backslashes++;
        next++;
      }
      if (*next == L'"') {
        for (size_t i = 0; i < backslashes / 2 && out < outEnd; i++) *out++ = L'\\';
        if (backslashes % 2 == 1) {
          *out++ = L'"';
        } else {
          quoted = !quoted;
        }
        next++;
      } else {
        for (size_t i = 0; i < backslashes && out < outEnd; i++) *out++ = L'\\';
        if (*next != 0 && (quoted || !isBlank(*next))) *out++ = *next++;
      }
    }
    *out++ = 0;
    argumentEnds[argumentCount] = next;
    argumentCount++;
  }
}

static int hexValue(WCHAR unit) {
  if (unit >= L'0' && unit <= L'9') return unit - L'0';
  if (unit >= L'a' && unit <= L'f') return unit - L'a' + 10;
  if (unit >= L'A' && unit <= L'F') return unit - L'A' + 10;
  return -1;
}

// Decodes hex text into bytes; false when it is not an even run of hex digits or too long.
static bool decodeHex(const WCHAR* text, unsigned char* bytes, size_t capacity, size_t* length) {
  size_t count = 0;
  for (; text[0] != 0; text += 2) {
    int high = hexValue(text[0]);
    int low = text[1] != 0 ? hexValue(text[1]) : -1;
    if (high < 0 || low < 0 || count == capacity) return false;
    bytes[count++] = (unsigned char)(high * 16 + low);
  }
  *length = count;
  return true;
}

static bool startsWith(const WCHAR* text, const WCHAR* prefix) {
  size_t length = (size_t)lstrlenW(prefix);
  return lstrlenW(text) >= (int)length && wcsncmp(text, prefix, length) == 0;
}

static DWORD parseMs(const WCHAR* text) {
  DWORD value = 0;
  if (*text == 0) fail("a time needs digits");
  for (; *text != 0; text++) {
    if (*text < L'0' || *text > L'9') fail("a time needs digits");
    value = value * 10 + (DWORD)(*text - L'0');
  }
  return value;
}

static void setStreamMode(size_t stream, const WCHAR* mode) {
  bool known = lstrcmpW(mode, L"none") == 0 || lstrcmpW(mode, L"inherit") == 0 || startsWith(mode, L"file:");
  if (stream == 0) {
    if (startsWith(mode, L"text:")) {
      int count = WideCharToMultiByte(CP_UTF8, 0, mode + 5, -1, (char*)stdinBytes, sizeof stdinBytes, NULL, NULL);
      if (count <= 0) fail("--stdin text is too long");
      stdinLength = (size_t)count - 1;
      known = true;
    } else if (startsWith(mode, L"hex:")) {
      if (!decodeHex(mode + 4, stdinBytes, sizeof stdinBytes, &stdinLength)) fail("--stdin hex is not valid hex");
      known = true;
    }
  } else {
    known = known || lstrcmpW(mode, L"pipe") == 0 || (stream == 2 && lstrcmpW(mode, L"stdout") == 0);
  }
  if (!known) fail("unknown standard handle mode");
  streamModes[stream] = mode;
}

static void readCommandLineFile(const WCHAR* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open --cmdline-file");
  DWORD got = 0;
  BOOL read = ReadFile(file, childCommandLine, sizeof childCommandLine - 2, &got, NULL);
  CloseHandle(file);
  if (!read || got % 2 != 0 || got == sizeof childCommandLine - 2) fail("--cmdline-file needs UTF-16LE text that fits");
  childCommandLine[got / 2] = 0;
}

static void parseOptions() {
  for (size_t i = 1; i < argumentCount; i++) {
    const WCHAR* option = arguments[i];
    if (lstrcmpW(option, L"--") == 0) {
      const WCHAR* rest = argumentEnds[i];
      if (isBlank(*rest)) rest++;
      if (lstrlenW(rest) >= (int)(sizeof childCommandLine / sizeof(WCHAR))) fail("command line too long");
      lstrcpyW(childCommandLine, rest);
      commandLineGiven = true;
      return;
    }
    if (lstrcmpW(option, L"--clear-env") == 0) {
      clearEnvironment = true;
      continue;
    }
    if (lstrcmpW(option, L"--deliver") == 0) {
      deliverWanted = true;
      continue;
    }
    if (lstrcmpW(option, L"--close-window") == 0) {
      closeWindowWanted = true;
      continue;
    }
    if (i + 1 >= argumentCount) fail("an option lacks its value");
    const WCHAR* value = arguments[++i];
    if (lstrcmpW(option, L"--cmdline-hex") == 0) {
      size_t length = 0;
      if (!decodeHex(value, (unsigned char*)childCommandLine, sizeof childCommandLine - 2, &length) || length % 2 != 0) {
        fail("--cmdline-hex needs UTF-16LE hex");
      }
      childCommandLine[length / 2] = 0;
      commandLineGiven = true;
    } else if (lstrcmpW(option, L"--cmdline-file") == 0) {
      readCommandLineFile(value);
      commandLineGiven = true;
    } else if (lstrcmpW(option, L"--exe") == 0) {
      applicationName = value;
    } else if (lstrcmpW(option, L"--env") == 0) {
      if (wcschr(value + 1, L'=') == NULL || setCount == optionCapacity) fail("--env needs NAME=VALUE");
      setVariables[setCount++] = value;
    } else if (lstrcmpW(option, L"--env-hex") == 0) {
      WCHAR* entry = decodedVariables + decodedVariablesUsed;
      size_t room = sizeof decodedVariables - decodedVariablesUsed * sizeof(WCHAR) - sizeof(WCHAR);
      size_t length = 0;
      if (!decodeHex(value, (unsigned char*)entry, room, &length) || length % 2 != 0) fail("--env-hex needs UTF-16LE hex");
      entry[length / 2] = 0;
      decodedVariablesUsed += length / 2 + 1;
      if (wcschr(entry + 1, L'=') == NULL || setCount == optionCapacity) fail("--env-hex needs NAME=VALUE");
      setVariables[setCount++] = entry;
    } else if (lstrcmpW(option, L"--unset") == 0) {
      if (unsetCount == optionCapacity) fail("too many --unset");
      unsetVariables[unsetCount++] = value;
    } else if (lstrcmpW(option, L"--stdin") == 0) {
      setStreamMode(0, value);
    } else if (lstrcmpW(option, L"--stdout") == 0) {
      setStreamMode(1, value);
    } else if (lstrcmpW(option, L"--stderr") == 0) {
      setStreamMode(2, value);
    } else if (lstrcmpW(option, L"--cwd") == 0) {
      workingDirectory = value;
    } else if (lstrcmpW(option, L"--timeout") == 0) {
      timeoutMs = parseMs(value);
    } else if (lstrcmpW(option, L"--ctrl-c-after") == 0) {
      ctrlCAfterMs = parseMs(value);
      ctrlCWanted = true;
    } else if (lstrcmpW(option, L"--event-when") == 0) {
      eventWhenFile = value;
    } else if (lstrcmpW(option, L"--event") == 0) {
      if (lstrcmpW(value, L"ctrl-c") != 0 && lstrcmpW(value, L"ctrl-break") != 0 && lstrcmpW(value, L"close") != 0) {
        fail("unknown --event");
      }
      eventName = value;
    } else if (lstrcmpW(option, L"--find-window") == 0) {
      findWindowMs = parseMs(value);
      findWindowWanted = true;
    } else if (lstrcmpW(option, L"--hold-window") == 0) {
      holdWindowFile = value;
    } else if (lstrcmpW(option, L"--copies") == 0) {
      copyCount = parseMs(value);
      if (copyCount == 0 || copyCount > copyLimit) fail("--copies needs 1 to 64");
    } else if (lstrcmpW(option, L"--copies-dir") == 0) {
      copiesDirectory = value;
    } else if (lstrcmpW(option, L"--kill-after") == 0) {
      killAfterMs = parseMs(value);
      killWanted = true;
    } else if (lstrcmpW(option, L"--flag") == 0) {
      if (lstrcmpW(value, L"new-console") == 0) creationFlags |= CREATE_NEW_CONSOLE;
      else if (lstrcmpW(value, L"detached") == 0) creationFlags |= DETACHED_PROCESS;
      else if (lstrcmpW(value, L"no-window") == 0) creationFlags |= CREATE_NO_WINDOW;
      else if (lstrcmpW(value, L"new-group") == 0) creationFlags |= CREATE_NEW_PROCESS_GROUP;
      else fail("unknown --flag");
    } else {
      fail("unknown option");
    }
  }
  if (!commandLineGiven) fail("no command line: give -- COMMAND_LINE or --cmdline-hex");
  if (copyCount > 0 && copiesDirectory == NULL) fail("--copies needs --copies-dir");
  if (killWanted && copyCount == 0) fail("--kill-after needs --copies");
  if ((holdWindowFile != NULL || closeWindowWanted) && !findWindowWanted) fail("--hold-window and --close-window need --find-window");
  if (findWindowWanted && (ctrlCWanted || copyCount > 0)) fail("--find-window is not for --ctrl-c-after or --copies");
}

// Length of the name part of "NAME=VALUE"; a leading '=' belongs to the name
// (the system keeps per-drive directories as "=C:=C:\...").
static size_t nameLength(const WCHAR* entry) {
  const WCHAR* equals = entry[0] != 0 ? wcschr(entry + 1, L'=') : NULL;
  return equals != NULL ? (size_t)(equals - entry) : (size_t)lstrlenW(entry);
}

static bool sameName(const WCHAR* entry, const WCHAR* name, size_t length) {
  return nameLength(entry) == length && _wcsnicmp(entry, name, length) == 0;
}

static void removeVariable(const WCHAR* name, size_t length) {
  size_t kept = 0;
  for (size_t i = 0; i < environmentCount; i++) {
    if (!sameName(environmentEntries[i], name, length)) environmentEntries[kept++] = environmentEntries[i];
  }
  environmentCount = kept;
}

static int compareEntries(const void* left, const void* right) {
  return _wcsicmp(*(const WCHAR* const*)left, *(const WCHAR* const*)right);
}

// The child's environment block, sorted as the system keeps it.
static WCHAR* buildEnvironment() {
  if (!clearEnvironment) {
    WCHAR* block = GetEnvironmentStringsW();
    for (WCHAR* entry = block; entry != NULL && *entry != 0; entry += lstrlenW(entry) + 1) {
      if (environmentCount == sizeof environmentEntries / sizeof environmentEntries[0]) fail("environment too large");
      environmentEntries[environmentCount++] = entry;
    }
  }
  for (size_t i = 0; i < unsetCount; i++) removeVariable(unsetVariables[i], (size_t)lstrlenW(unsetVariables[i]));
  for (size_t i = 0; i < setCount; i++) {
    removeVariable(setVariables[i], nameLength(setVariables[i]));
    if (environmentCount == sizeof environmentEntries / sizeof environmentEntries[0]) fail("environment too large");
    environmentEntries[environmentCount++] = setVariables[i];
  }
  qsort(environmentEntries, environmentCount, sizeof environmentEntries[0], compareEntries);
  size_t used = 0;
  const size_t capacity = sizeof environmentBlock / sizeof(WCHAR);
  for (size_t i = 0; i < environmentCount; i++) {
    size_t length = (size_t)lstrlenW(environmentEntries[i]) + 1;
    if (used + length + 1 > capacity) fail("environment too large");
    memcpy(environmentBlock + used, environmentEntries[i], length * sizeof(WCHAR));
    used += length;
  }
  // An empty block still needs its two terminating units.
  environmentBlock[used++] = 0;
  if (used == 1) environmentBlock[used++] = 0;
  return environmentBlock;
}

static DWORD WINAPI collectOutput(void* parameter) {
  Capture* capture = (Capture*)parameter;
  unsigned char chunk[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(capture->readEnd, chunk, sizeof chunk, &got, NULL) || got == 0) return 0;
    for (DWORD i = 0; i < got; i++) {
      if (capture->length == outputCapacity) {
        capture->overflowed = true;
        break;
      }
      capture->bytes[capture->length++] = chunk[i];
    }
  }
}

static HANDLE stdinWriteEnd;

static DWORD WINAPI feedInput(void*) {
  writeAll(stdinWriteEnd, stdinBytes, stdinLength);
  CloseHandle(stdinWriteEnd);
  return 0;
}

static HANDLE inheritableCopy(HANDLE handle) {
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return handle;
  HANDLE copy = NULL;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    fail("cannot duplicate a standard handle");
  }
  return copy;
}

static HANDLE makePipe(HANDLE* driverEnd, bool childReads) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE readEnd = NULL;
  HANDLE writeEnd = NULL;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) fail("cannot create a pipe");
  *driverEnd = childReads ? writeEnd : readEnd;
  SetHandleInformation(*driverEnd, HANDLE_FLAG_INHERIT, 0);
  return childReads ? readEnd : writeEnd;
}

// The handle the child gets for one stream; starts the thread that serves a pipe.
static HANDLE openStream(size_t stream, HANDLE standardOut) {
  const WCHAR* mode = streamModes[stream];
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  if (lstrcmpW(mode, L"none") == 0) return NULL;
  if (lstrcmpW(mode, L"inherit") == 0) return inheritableCopy(GetStdHandle(standardIds[stream]));
  if (lstrcmpW(mode, L"stdout") == 0) return standardOut;
  if (startsWith(mode, L"file:")) {
    HANDLE file = stream == 0
        ? CreateFileW(mode + 5, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, NULL)
        : CreateFileW(mode + 5, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE) fail("cannot open a file for a standard handle");
    return file;
  }
  if (stream == 0) {
    HANDLE childEnd = makePipe(&stdinWriteEnd, true);
    if (CreateThread(NULL, 0, feedInput, NULL, 0, NULL) == NULL) fail("cannot start the input thread");
    return childEnd;
  }
  Capture* capture = &captures[stream - 1];
  capture->bytes = capturedBytes[stream - 1];
  HANDLE childEnd = makePipe(&capture->readEnd, false);
  capture->thread = CreateThread(NULL, 0, collectOutput, capture, 0, NULL);
  if (capture->thread == NULL) fail("cannot start an output thread");
  return childEnd;
}

static bool allInherited() {
  for (const WCHAR* mode : streamModes) {
    if (lstrcmpW(mode, L"inherit") != 0) return false;
  }
  return true;
}

static const size_t treeCapacity = 4096;

// The process and every process descended from it, parents before children.
static size_t listProcessTree(DWORD rootId, DWORD* tree) {
  static DWORD ids[treeCapacity];
  static DWORD parents[treeCapacity];
  size_t count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && count < treeCapacity;
         more = Process32NextW(snapshot, &entry)) {
      ids[count] = entry.th32ProcessID;
      parents[count] = entry.th32ParentProcessID;
      count++;
    }
    CloseHandle(snapshot);
  }
  size_t treeCount = 0;
  tree[treeCount++] = rootId;
  for (size_t done = 0; done < treeCount; done++) {
    for (size_t i = 0; i < count; i++) {
      if (parents[i] == tree[done] && ids[i] != rootId && treeCount < treeCapacity) tree[treeCount++] = ids[i];
    }
  }
  return treeCount;
}

// Ends the process and every process descended from it, the deepest last seen first.
static void endProcessTree(DWORD rootId, HANDLE root) {
  static DWORD tree[treeCapacity];
  size_t treeCount = listProcessTree(rootId, tree);
  for (size_t i = treeCount; i > 1; i--) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, tree[i - 1]);
    if (process == NULL) continue;
    TerminateProcess(process, timeoutExitCode);
    CloseHandle(process);
  }
  TerminateProcess(root, timeoutExitCode);
}

static ULONGLONG nowMs() {
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return (ULONGLONG)(counter.QuadPart / (frequency.QuadPart / 1000));
}

// Wine delivers the driver's own Ctrl-C to the driver too, in a thread it
// starts for it; a driver that ends while that thread still runs trips Wine's
// teardown (client errors, a killed driver), so it waits for that thread first.
static HANDLE ownEventHandled;
static HANDLE volatile ownEventThread;

static BOOL WINAPI ignoreControl(DWORD) {
  HANDLE thread = NULL;
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0) &&
      InterlockedCompareExchangePointer((void* volatile*)&ownEventThread, thread, NULL) != NULL) {
    CloseHandle(thread);
  }
  if (ownEventHandled != NULL) SetEvent(ownEventHandled);
  return TRUE;
}

// After the driver sent a Ctrl-C: waits, within the bound, until its own
// handler has run and the thread that ran it has ended.
static void awaitOwnEvent(ULONGLONG bound) {
  if (ownEventHandled == NULL) return;
  ULONGLONG now = nowMs();
  if (WaitForSingleObject(ownEventHandled, bound > now ? (DWORD)(bound - now) : 0) != WAIT_OBJECT_0) return;
  HANDLE thread = ownEventThread;
  now = nowMs();
  if (thread != NULL) WaitForSingleObject(thread, bound > now ? (DWORD)(bound - now) : 0);
}

static void printCapture(const char* key, const Capture* capture) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendAscii(&line, key);
  appendAscii(&line, "=");
  appendHexBytes(&line, capture->bytes, capture->length);
  appendAscii(&line, "\n");
  if (capture->overflowed) appendAscii(&line, "capture-overflow=1\n");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
}

// A Ctrl-C event reaches the processes of one console. Started by Wine from a
// Unix process without a terminal the driver has none, so it makes one, which
// the child shares; the driver's own standard handles stay what they were.
static void attachConsole() {
  HANDLE own[3];
  for (size_t i = 0; i < 3; i++) own[i] = GetStdHandle(standardIds[i]);
  // Wine may leave the driver a console reference that cannot deliver
  // events; a fresh console of its own can.
  FreeConsole();
  if (AllocConsole()) {
    for (size_t i = 0; i < 3; i++) SetStdHandle(standardIds[i], own[i]);
  }
}

// The system delivers a console event by starting a thread at the
// console routine of the system library in every process on the console,
// with the event as its argument; that routine runs the process's handlers
// and then the default handling. Wine's own delivery knows only Ctrl-C, so
// Ctrl-Break and a close are delivered here the same way, to the program and
// its descendants (the processes that share the driver's console), parents
// first, each given a moment to enter its handlers before the next one gets
// the event: so a launcher's handler is already waiting when its child ends.
static const DWORD deliveryPauseMs = 200;

static void deliverEvent(DWORD rootId, DWORD event) {
  FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine");
  if (routine == NULL) fail("the system library has no console routine");
  static DWORD tree[treeCapacity];
  size_t treeCount = listProcessTree(rootId, tree);
  for (size_t i = 0; i < treeCount; i++) {
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, tree[i]);
    if (process == NULL) continue;  // ended meanwhile
    HANDLE thread = CreateRemoteThread(process, NULL, 0, (LPTHREAD_START_ROUTINE)(void*)routine,
                                       (void*)(ULONG_PTR)event, 0, NULL);
    if (thread != NULL) {
      WaitForSingleObject(thread, deliveryPauseMs);
      CloseHandle(thread);
    }
    CloseHandle(process);
  }
}

static void sendEvent(DWORD programId) {
  bool ctrlC = lstrcmpW(eventName, L"ctrl-c") == 0;
  if (ctrlC && !deliverWanted) {
    // The driver is on the console too: its handler will run (see ignoreControl).
    ownEventHandled = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (ownEventHandled == NULL) fail("cannot create an event");
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) fail("GenerateConsoleCtrlEvent failed");
    return;
  }
  DWORD event = ctrlC ? CTRL_C_EVENT : lstrcmpW(eventName, L"ctrl-break") == 0 ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
  deliverEvent(programId, event);
}

static WCHAR copyPath[32768];

// An inheritable file for one copy's output: DIR\copy-I.SUFFIX.
static HANDLE copyOutput(DWORD index, const WCHAR* suffix) {
  if (lstrlenW(copiesDirectory) > 32000) fail("--copies-dir is too long");
  wsprintfW(copyPath, L"%s\\copy-%lu.%s", copiesDirectory, (unsigned long)index, suffix);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE file = CreateFileW(copyPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) fail("cannot create a copy's output file");
  return file;
}

static void printCopyLine(DWORD index, const char* key, const char* value) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendAscii(&line, "copy.");
  appendNumber(&line, index);
  appendAscii(&line, ".");
  appendAscii(&line, key);
  appendAscii(&line, "=");
  appendAscii(&line, value);
  appendAscii(&line, "\n");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
}

// Many launchers into one target directory at the same moment: all are made
// suspended and resumed one right after the other.
[[noreturn]] static void runCopies() {
  static PROCESS_INFORMATION copies[copyLimit];
  static WCHAR lines[copyLimit][sizeof childCommandLine / sizeof(WCHAR)];
  if (!SetEnvironmentVariableW(L"PROBE_REPORT_DIR", copiesDirectory)) fail("cannot set PROBE_REPORT_DIR");
  WCHAR* environment = buildEnvironment();
  for (DWORD i = 0; i < copyCount; i++) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = copyOutput(i, L"out");
    startup.hStdError = copyOutput(i, L"err");
    lstrcpyW(lines[i], childCommandLine);  // CreateProcessW may write into it
    if (!CreateProcessW(applicationName, lines[i], NULL, NULL, TRUE, creationFlags | CREATE_SUSPENDED, environment,
                        workingDirectory, &startup, &copies[i])) {
      // The copies made so far are still suspended: end them, so that a
      // repeated run starts alone.
      DWORD error = GetLastError();
      for (DWORD k = 0; k < i; k++) TerminateProcess(copies[k].hProcess, errorExitCode);
      SetLastError(error);
      fail("CreateProcessW failed");
    }
    // Closed at once, so that the next copy does not inherit them too.
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
  }
  for (DWORD i = 0; i < copyCount; i++) ResumeThread(copies[i].hThread);
  ULONGLONG start = nowMs();
  char number[32];
  for (DWORD i = 0; i < copyCount; i++) {
    Report text = {number, sizeof number, 0, false};
    appendNumber(&text, copies[i].dwProcessId);
    number[text.length] = 0;
    printCopyLine(i, "pid", number);
  }
  if (killWanted) {
    DWORD waited = WaitForSingleObject(copies[0].hProcess, killAfterMs);
    bool sent = waited == WAIT_TIMEOUT && TerminateProcess(copies[0].hProcess, killedExitCode);
    printLine("kill.sent", sent ? "1" : "0");
  }
  bool anyTimedOut = false;
  for (DWORD i = 0; i < copyCount; i++) {
    ULONGLONG spent = nowMs() - start;
    DWORD left = spent < timeoutMs ? timeoutMs - (DWORD)spent : 0;
    if (WaitForSingleObject(copies[i].hProcess, left) != WAIT_OBJECT_0) {
      endProcessTree(copies[i].dwProcessId, copies[i].hProcess);
      printCopyLine(i, "timeout", "1");
      anyTimedOut = true;
      continue;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(copies[i].hProcess, &code)) fail("GetExitCodeProcess failed");
    Report text = {number, sizeof number, 0, false};
    appendHex32(&text, code);
    number[text.length] = 0;
    printCopyLine(i, "exit", number);
  }
  ExitProcess(anyTimedOut ? timeoutExitCode : 0);
}

// The first visible top-level window of a process.
struct WindowSearch {
  DWORD processId;
  HWND found;
};

static BOOL CALLBACK matchWindow(HWND window, LPARAM parameter) {
  WindowSearch* search = (WindowSearch*)parameter;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

static WCHAR windowText[8192];
static size_t windowTextLength;

// The text of a message box (or any dialog) is in its Static controls.
static BOOL CALLBACK collectStaticText(HWND control, LPARAM) {
  WCHAR className[64];
  if (GetClassNameW(control, className, 64) == 0 || lstrcmpiW(className, L"Static") != 0) return TRUE;
  size_t room = sizeof windowText / sizeof(WCHAR) - windowTextLength;
  int got = GetWindowTextW(control, windowText + windowTextLength, (int)room);
  if (got > 0) windowTextLength += (size_t)got;
  return TRUE;
}

static void printTextLine(const char* key, const WCHAR* text) {
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendTextLine(&line, key, text);
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
}

// Waits for the program's window (see --find-window); returns what the wait
// for the program's end gave, WAIT_TIMEOUT while it still runs.
static DWORD watchWindow(const PROCESS_INFORMATION& process, ULONGLONG start) {
  WindowSearch search = {process.dwProcessId, NULL};
  DWORD waited = WAIT_TIMEOUT;
  while (search.found == NULL && nowMs() - start < findWindowMs && waited == WAIT_TIMEOUT) {
    EnumWindows(matchWindow, (LPARAM)&search);
    if (search.found == NULL) waited = WaitForSingleObject(process.hProcess, 50);
  }
  if (search.found == NULL) {
    printLine("window-found", "0");
    return waited;
  }
  printLine("window-found", "1");
  printNumberLine("window-found-ms", nowMs() - start);
  static WCHAR text[1024];
  GetWindowTextW(search.found, text, 1024);
  printTextLine("window-title", text);
  GetClassNameW(search.found, text, 1024);
  printTextLine("window-class", text);
  windowTextLength = 0;
  windowText[0] = 0;
  EnumChildWindows(search.found, collectStaticText, 0);
  windowText[windowTextLength] = 0;
  printTextLine("window-text", windowText);
  if (holdWindowFile != NULL) {
    while (GetFileAttributesW(holdWindowFile) == INVALID_FILE_ATTRIBUTES && nowMs() - start < timeoutMs) {
      waited = WaitForSingleObject(process.hProcess, 50);
      if (waited != WAIT_TIMEOUT) return waited;
    }
  }
  if (closeWindowWanted) PostMessageW(search.found, WM_CLOSE, 0, 0);
  return WAIT_TIMEOUT;
}

int wmain() {
  // A handler, unlike the ignore flag, is not passed on to the child.
  SetConsoleCtrlHandler(ignoreControl, TRUE);
  splitOwnCommandLine(GetCommandLineW());
  parseOptions();
  if (copyCount > 0) runCopies();
  if (ctrlCWanted) attachConsole();

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE childHandles[3] = {NULL, NULL, NULL};
  if (!allInherited()) {
    // Only the handles meant for the child may be inheritable.
    for (DWORD id : standardIds) {
      HANDLE own = GetStdHandle(id);
      if (own != NULL && own != INVALID_HANDLE_VALUE) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    }
    childHandles[1] = openStream(1, NULL);
    childHandles[2] = openStream(2, childHandles[1]);
    childHandles[0] = openStream(0, NULL);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childHandles[0];
    startup.hStdOutput = childHandles[1];
    startup.hStdError = childHandles[2];
  }

  PROCESS_INFORMATION process = {};
  WCHAR* environment = buildEnvironment();
  if (!CreateProcessW(applicationName, childCommandLine, NULL, NULL, TRUE, creationFlags, environment,
                      workingDirectory, &startup, &process)) {
    fail("CreateProcessW failed");
  }
  CloseHandle(process.hThread);
  // The driver keeps no copy of the child's ends, so a pipe ends with the last writer.
  for (size_t i = 0; i < 3; i++) {
    if (childHandles[i] != NULL && !(i == 2 && childHandles[2] == childHandles[1])) CloseHandle(childHandles[i]);
  }
  printNumberLine("pid", process.dwProcessId);

  ULONGLONG start = nowMs();
  DWORD waited = WAIT_TIMEOUT;
  if (ctrlCWanted) {
    // The moment the event is due: ctrlCAfterMs after the start, or after the
    // ready file appeared; past the bound the event is never sent.
    ULONGLONG due = start + ctrlCAfterMs;
    ULONGLONG bound = start + timeoutMs;
    if (eventWhenFile != NULL) {
      while (GetFileAttributesW(eventWhenFile) == INVALID_FILE_ATTRIBUTES && nowMs() < bound) {
        waited = WaitForSingleObject(process.hProcess, 20);
        if (waited == WAIT_OBJECT_0) break;
      }
      due = nowMs() + ctrlCAfterMs;
    }
    if (waited != WAIT_OBJECT_0) {
      ULONGLONG now = nowMs();
      ULONGLONG until = due < bound ? due : bound;
      waited = WaitForSingleObject(process.hProcess, until > now ? (DWORD)(until - now) : 0);
    }
    if (waited == WAIT_TIMEOUT && due < bound) {
      sendEvent(process.dwProcessId);
      ULONGLONG sent = nowMs();
      printLine("ctrl-c-sent", "1");
      waited = WaitForSingleObject(process.hProcess, bound > sent ? (DWORD)(bound - sent) : 0);
      if (waited == WAIT_OBJECT_0) printNumberLine("ctrl-c-to-exit-ms", nowMs() - sent);
    } else if (waited == WAIT_OBJECT_0) {
      printLine("ctrl-c-sent", "0");
    }
  } else {
    if (findWindowWanted) waited = watchWindow(process, start);
    if (waited == WAIT_TIMEOUT) {
      ULONGLONG spent = nowMs() - start;
      waited = WaitForSingleObject(process.hProcess, spent < timeoutMs ? timeoutMs - (DWORD)spent : 0);
    }
  }
  bool timedOut = waited != WAIT_OBJECT_0;
  if (timedOut) endProcessTree(process.dwProcessId, process.hProcess);
  awaitOwnEvent(start + timeoutMs);

  // A descendant that outlives the program may hold a pipe open: the output
  // that arrived within a short grace is reported.
  for (Capture& capture : captures) {
    if (capture.thread != NULL) WaitForSingleObject(capture.thread, 5000);
  }
  if (captures[0].thread != NULL) printCapture("stdout-hex", &captures[0]);
  if (captures[1].thread != NULL) printCapture("stderr-hex", &captures[1]);
  if (timedOut) {
    printLine("timeout", "1");
    ExitProcess(timeoutExitCode);
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.hProcess, &code)) fail("GetExitCodeProcess failed");
  Report line = {lineBytes, sizeof lineBytes, 0, false};
  appendAscii(&line, "exit=");
  appendHex32(&line, code);
  appendAscii(&line, "\n");
  writeAll(GetStdHandle(STD_OUTPUT_HANDLE), line.bytes, line.length);
  ExitProcess(0);
}
