// The last error, the system's message texts, and the local heap that
// FormatMessageA and CommandLineToArgvW allocate from.
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>

#include "internal.h"

namespace native {

static thread_local DWORD lastError;

// Real English texts of the system for the codes the launcher reports.
struct SystemText {
  DWORD code;
  const char* text;
};
static const SystemText builtInTexts[] = {
    {0, "The operation completed successfully.\r\n"},
    {1, "Incorrect function.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {4, "The system cannot open the file.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {31, "A device attached to the system is not functioning.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {53, "The network path was not found.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {183, "Cannot create a file when that file already exists.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {203, "The system could not find the environment option that was entered.\r\n"},
    {206, "The filename or extension is too long.\r\n"},
    {487, "Attempt to access invalid address.\r\n"},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid.\r\n"},
};
static const DWORD messageNotFound = 317;  // ERROR_MR_MID_NOT_FOUND

static std::map<DWORD, std::string> configuredTexts;
static std::set<DWORD> codesWithoutText;
// Never destroyed, like the handle table: a block still held at exit is no leak.
static std::set<void*>& localBlocks = *new std::set<void*>;

void setSystemText(DWORD code, const std::string& text) {
  configuredTexts[code] = text;
  codesWithoutText.erase(code);
}

void setNoSystemText(DWORD code) {
  codesWithoutText.insert(code);
  configuredTexts.erase(code);
}

void resetErrors() {
  configuredTexts.clear();
  codesWithoutText.clear();
}

static const char* findSystemText(DWORD code) {
  if (codesWithoutText.count(code) != 0) return NULL;
  auto configured = configuredTexts.find(code);
  if (configured != configuredTexts.end()) return configured->second.c_str();
  for (const SystemText& entry : builtInTexts) {
    if (entry.code == code) return entry.text;
  }
  return NULL;
}

void* localAllocate(size_t bytes) {
  void* block = malloc(bytes == 0 ? 1 : bytes);
  if (block != NULL) localBlocks.insert(block);
  return block;
}

}  // namespace native

using namespace native;

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void*) {
  bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
  if (allocate && buffer != NULL) *(char**)buffer = NULL;
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == NULL) {
    SetLastError(errorInvalidParameter);
    return 0;
  }
  const char* text = findSystemText(messageId);
  if (text == NULL) {
    SetLastError(messageNotFound);
    return 0;
  }
  size_t length = strlen(text);
  // Inserts stay as written ("%1") with FORMAT_MESSAGE_IGNORE_INSERTS, which
  // is the only way the launcher asks; without it they are kept too.
  if (allocate) {
    char* copy = (char*)localAllocate(length + 1);
    if (copy == NULL) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    memcpy(copy, text, length + 1);
    *(char**)buffer = copy;
  } else {
    if (length + 1 > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    memcpy(buffer, text, length + 1);
  }
  return (DWORD)length;
}

HLOCAL LocalFree(HLOCAL memory) {
  if (memory == NULL) return NULL;
  // Only blocks this heap gave out are freed: anything else is a caller's
  // fault that Windows reports rather than a crash here.
  if (localBlocks.erase(memory) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  free(memory);
  return NULL;
}
