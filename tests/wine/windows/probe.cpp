// probe.exe: the application a test launcher starts. It reports what it
// received and then behaves as its environment asks, so that the command line
// stays entirely under the test's control.
//
// Report (ASCII "key=value" lines, values escaped as in report_text.h), written
// to the file named by PROBE_REPORT, else to PROBE_REPORT_DIR\<pid>.report
// (for many probes at once), else to standard output:
//   pid, parent-pid             this process and the one that created it
//   command-line                GetCommandLineW as received
//   crt-argc, crt-argv.N        the C runtime's split (wmain's argv)
//   shell-argc, shell-argv.N    CommandLineToArgvW's split
//   env.NAME                    every variable whose name starts with QUARLO_
//   env-absent                  comma list of the launcher's known variables not set
//   cwd, module                 current directory, own module path
//   stdin-handle, stdin-type    GetStdHandle value, and GetFileType as
//   (likewise stdout, stderr)   disk|char|pipe|remote|unknown|invalid
//   crc.NAME                    with PROBE_CRC=NAME|NAME|...: the CRC-32 (hex) of
//                               each file NAME beside the probe as it sees it, or "missing"
// Behaviour, in this order after the report:
//   PROBE_IGNORE_CTRL=1   Ctrl-C and Ctrl-Break do not end the probe (set first of all)
//   PROBE_CTRL_EXIT=N     any console event ends the probe at once with exit code N
//   PROBE_WRITE_STDOUT=T  writes T (UTF-8) to standard output
//   PROBE_WRITE_STDERR=T  writes T (UTF-8) to standard error
//   PROBE_ECHO_STDIN=1    copies standard input to standard output until its end
//   PROBE_SLEEP_MS=N      sleeps N ms
//   PROBE_WAIT_FILE=PATH  waits until the file PATH exists (looks every 20 ms), at most 120 s
//   PROBE_EXIT=N          exit code: decimal, or 0x hex; all 32 bits (default 0)
// A report that cannot be written ends the probe with exit code 0xBADF00D.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "report_text.h"

static const DWORD reportFailedCode = 0xBADF00D;

// The C runtime splits the command line without expanding wildcards, so argv
// shows exactly what arrived.
extern "C" {
int _dowildcard = 0;
}

static char reportBytes[4 << 20];
static WCHAR variableValue[32768];
static char utf8Value[32768 * 3];
static unsigned char copyBuffer[65536];
static WCHAR crcPath[32768];
static uint32_t crcTable[256];

// Names the launcher sets or removes; the report lists which are missing.
static const WCHAR* const knownVariables[] = {
    L"QUARLO_ONEFILE_PARENT", L"QUARLO_ONEFILE_START",     L"QUARLO_ONEFILE_TIME_US",
    L"QUARLO_ONEFILE_RANDOM", L"QUARLO_ONEFILE_DIRECTORY", L"QUARLO_ORIGINAL_ARGV0",
};

static BOOL WINAPI ignoreControl(DWORD) {
  return TRUE;
}

static DWORD eventExitCode;

static BOOL WINAPI exitOnControl(DWORD) {
  ExitProcess(eventExitCode);
}

// The variable's value in variableValue, or false when it is not set.
static bool readVariable(const WCHAR* name) {
  DWORD length = GetEnvironmentVariableW(name, variableValue, 32768);
  return length > 0 && length < 32768;
}

static bool variableIsOne(const WCHAR* name) {
  return readVariable(name) && lstrcmpW(variableValue, L"1") == 0;
}

static DWORD parseNumber(const WCHAR* text) {
  bool negative = false;
  if (*text == L'-') {
    negative = true;
    text++;
  }
  unsigned long long value = 0;
  if (text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    value = _wcstoui64(text + 2, NULL, 16);
  } else {
    value = _wcstoui64(text, NULL, 10);
  }
  return negative ? (DWORD)(0 - value) : (DWORD)value;
}

static DWORD parentProcessId() {
  DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snapshot);
  return parent;
}

static const char* handleType(HANDLE handle) {
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return "invalid";
  SetLastError(NO_ERROR);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: return "disk";
    case FILE_TYPE_CHAR: return "char";
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_REMOTE: return "remote";
    default: return GetLastError() == NO_ERROR ? "unknown" : "invalid";
  }
}

static void reportHandle(Report* report, const char* name, DWORD which) {
  HANDLE handle = GetStdHandle(which);
  appendAscii(report, name);
  appendAscii(report, "-handle=");
  appendHex32(report, (DWORD)(ULONG_PTR)handle);
  appendAscii(report, "\n");
  appendAscii(report, name);
  appendAscii(report, "-type=");
  appendAscii(report, handleType(handle));
  appendAscii(report, "\n");
}

static void reportArguments(Report* report, const char* prefix, int count, WCHAR** values) {
  appendAscii(report, prefix);
  appendAscii(report, "-argc=");
  appendNumber(report, (unsigned long long)(count < 0 ? 0 : count));
  appendAscii(report, "\n");
  for (int i = 0; i < count; i++) {
    appendAscii(report, prefix);
    appendAscii(report, "-argv.");
    appendNumber(report, (unsigned long long)i);
    appendAscii(report, "=");
    appendEscapedText(report, values[i]);
    appendAscii(report, "\n");
  }
}

static void reportEnvironment(Report* report) {
  WCHAR* block = GetEnvironmentStringsW();
  for (WCHAR* entry = block; entry != NULL && *entry != 0; entry += lstrlenW(entry) + 1) {
    if (_wcsnicmp(entry, L"QUARLO_", 7) != 0) continue;
    appendAscii(report, "env.");
    // The name up to the first '=' stays as written; the value is escaped.
    WCHAR* equals = wcschr(entry, L'=');
    size_t nameLength = equals != NULL ? (size_t)(equals - entry) : (size_t)lstrlenW(entry);
    appendEscaped(report, entry, nameLength);
    appendAscii(report, "=");
    if (equals != NULL) appendEscapedText(report, equals + 1);
    appendAscii(report, "\n");
  }
  if (block != NULL) FreeEnvironmentStringsW(block);
  appendAscii(report, "env-absent=");
  bool first = true;
  for (const WCHAR* name : knownVariables) {
    if (GetEnvironmentVariableW(name, NULL, 0) != 0) continue;
    if (!first) appendAscii(report, ",");
    appendEscapedText(report, name);
    first = false;
  }
  appendAscii(report, "\n");
}

// zlib's CRC-32: reflected polynomial 0xEDB88320, preset and final complement.
static uint32_t crcOf(const unsigned char* bytes, size_t count, uint32_t crc) {
  if (crcTable[1] == 0) {
    for (uint32_t n = 0; n < 256; n++) {
      uint32_t c = n;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      crcTable[n] = c;
    }
  }
  crc = ~crc;
  for (size_t i = 0; i < count; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// One "crc.NAME=" line for a file named relative to the probe's own folder.
static void reportFileCrc(Report* report, const WCHAR* name, size_t length) {
  DWORD folder = GetModuleFileNameW(NULL, crcPath, 32768);
  while (folder > 0 && crcPath[folder - 1] != L'\\') folder--;
  if (folder + length + 1 > 32768) return;
  memcpy(crcPath + folder, name, length * sizeof(WCHAR));
  crcPath[folder + length] = 0;
  appendAscii(report, "crc.");
  appendEscaped(report, name, length);
  appendAscii(report, "=");
  HANDLE file = CreateFileW(crcPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    appendAscii(report, "missing\n");
    return;
  }
  uint32_t crc = 0;
  DWORD got = 0;
  while (ReadFile(file, copyBuffer, sizeof copyBuffer, &got, NULL) && got > 0) crc = crcOf(copyBuffer, got, crc);
  CloseHandle(file);
  appendHex32(report, crc);
  appendAscii(report, "\n");
}

static void reportFileCrcs(Report* report) {
  if (!readVariable(L"PROBE_CRC")) return;
  for (const WCHAR* name = variableValue; *name != 0;) {
    const WCHAR* end = name;
    while (*end != 0 && *end != L'|') end++;
    if (end > name) reportFileCrc(report, name, (size_t)(end - name));
    name = *end == L'|' ? end + 1 : end;
  }
}

static void buildReport(Report* report, int argc, WCHAR** argv) {
  appendNumberLine(report, "pid", GetCurrentProcessId());
  appendNumberLine(report, "parent-pid", parentProcessId());
  appendTextLine(report, "command-line", GetCommandLineW());
  reportArguments(report, "crt", argc, argv);
  int shellCount = 0;
  WCHAR** shellValues = CommandLineToArgvW(GetCommandLineW(), &shellCount);
  if (shellValues != NULL) {
    reportArguments(report, "shell", shellCount, shellValues);
    LocalFree(shellValues);
  }
  reportEnvironment(report);
  static WCHAR path[32768];
  DWORD length = GetCurrentDirectoryW(32768, path);
  path[length < 32768 ? length : 0] = 0;
  appendTextLine(report, "cwd", path);
  length = GetModuleFileNameW(NULL, path, 32768);
  path[length < 32768 ? length : 0] = 0;
  appendTextLine(report, "module", path);
  reportHandle(report, "stdin", STD_INPUT_HANDLE);
  reportHandle(report, "stdout", STD_OUTPUT_HANDLE);
  reportHandle(report, "stderr", STD_ERROR_HANDLE);
  reportFileCrcs(report);
  appendAscii(report, "end=1\n");
}

// The report's file name into variableValue; false for standard output.
static bool reportFileName() {
  if (readVariable(L"PROBE_REPORT")) return true;
  if (!readVariable(L"PROBE_REPORT_DIR")) return false;
  WCHAR name[32];
  wsprintfW(name, L"\\%lu.report", (unsigned long)GetCurrentProcessId());
  return lstrlenW(variableValue) + lstrlenW(name) < 32768 && lstrcatW(variableValue, name) != NULL;
}

static bool writeReport(const Report* report) {
  if (report->overflowed) return false;
  if (!reportFileName()) {
    return writeAll(GetStdHandle(STD_OUTPUT_HANDLE), report->bytes, report->length);
  }
  HANDLE file = CreateFileW(variableValue, GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = writeAll(file, report->bytes, report->length);
  return CloseHandle(file) && written;
}

static void writeVariable(const WCHAR* name, DWORD which) {
  if (!readVariable(name)) return;
  int count = WideCharToMultiByte(CP_UTF8, 0, variableValue, -1, utf8Value, sizeof utf8Value, NULL, NULL);
  if (count > 1) writeAll(GetStdHandle(which), utf8Value, (size_t)(count - 1));
}

static void echoInput() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, copyBuffer, sizeof copyBuffer, &got, NULL) || got == 0) return;
    if (!writeAll(output, copyBuffer, got)) return;
  }
}

int wmain(int argc, WCHAR** argv) {
  if (variableIsOne(L"PROBE_IGNORE_CTRL")) SetConsoleCtrlHandler(ignoreControl, TRUE);
  if (readVariable(L"PROBE_CTRL_EXIT")) {
    eventExitCode = parseNumber(variableValue);
    SetConsoleCtrlHandler(exitOnControl, TRUE);
  }
  Report report = {reportBytes, sizeof reportBytes, 0, false};
  buildReport(&report, argc, argv);
  if (!writeReport(&report)) ExitProcess(reportFailedCode);
  writeVariable(L"PROBE_WRITE_STDOUT", STD_OUTPUT_HANDLE);
  writeVariable(L"PROBE_WRITE_STDERR", STD_ERROR_HANDLE);
  if (variableIsOne(L"PROBE_ECHO_STDIN")) echoInput();
  if (readVariable(L"PROBE_SLEEP_MS")) Sleep(parseNumber(variableValue));
  // The test says when the program ends, instead of a sleep long enough for a slow machine.
  if (readVariable(L"PROBE_WAIT_FILE")) {
    for (int looks = 0; looks < 6000 && GetFileAttributesW(variableValue) == INVALID_FILE_ATTRIBUTES; looks++) Sleep(20);
  }
  DWORD code = readVariable(L"PROBE_EXIT") ? parseNumber(variableValue) : 0;
  ExitProcess(code);
}
