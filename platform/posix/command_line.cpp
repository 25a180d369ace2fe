// The process command line and its splitting into arguments by the rules the
// system documents for CommandLineToArgvW.
#include <string.h>

#include "internal.h"

namespace native {

static const char16_t defaultCommandLine[] = u"launcher.exe";
static std::u16string commandLineValue = defaultCommandLine;

void setCommandLine(const std::u16string& commandLine) { commandLineValue = commandLine; }
void resetCommandLine() { commandLineValue = defaultCommandLine; }

static bool isBlank(WCHAR unit) { return unit == u' ' || unit == u'\t'; }

// The program name: up to the closing quote when it starts with one, else up
// to the first blank; backslashes are plain characters in it.
static size_t readProgramName(const WCHAR* line, std::u16string& name) {
  size_t i = 0;
  if (line[0] == u'"') {
    for (i = 1; line[i] != 0 && line[i] != u'"'; i++) name += line[i];
    if (line[i] == u'"') i++;
  } else {
    for (; line[i] != 0 && !isBlank(line[i]); i++) name += line[i];
  }
  return i;
}

// One argument from `i` on: 2n backslashes and a quote give n backslashes and
// toggle quoting, 2n+1 give n and a literal quote, others are literal; inside
// quotes a doubled quote is a literal one and ends the quoting, as the system
// splits it.
static size_t readArgument(const WCHAR* line, size_t i, std::u16string& argument) {
  bool quoted = false;
  while (line[i] != 0 && (quoted || !isBlank(line[i]))) {
    if (line[i] == u'\\') {
      size_t slashes = 0;
      while (line[i] == u'\\') {
        slashes++;
        i++;
      }
      bool beforeQuote = line[i] == u'"';
      argument.append(beforeQuote ? slashes / 2 : slashes, u'\\');
      if (beforeQuote && slashes % 2 == 1) {
        argument += u'"';
        i++;
      }
    } else if (line[i] == u'"') {
      if (quoted && line[i + 1] == u'"') {
        argument += u'"';
        quoted = false;
        i += 2;
      } else {
        quoted = !quoted;
        i++;
      }
    } else {
      argument += line[i++];
    }
  }
  return i;
}

}  // namespace native

using namespace native;

LPWSTR GetCommandLineW() { return &commandLineValue[0]; }

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
  if (count == NULL) {
    SetLastError(errorInvalidParameter);
    return NULL;
  }
  std::vector<std::u16string> arguments;
  if (commandLine == NULL || commandLine[0] == 0) {
    arguments.push_back(configuredModulePath());
  } else {
    std::u16string program;
    size_t i = readProgramName(commandLine, program);
    arguments.push_back(program);
    for (;;) {
      while (isBlank(commandLine[i])) i++;
      if (commandLine[i] == 0) break;
      std::u16string argument;
      i = readArgument(commandLine, i, argument);
      arguments.push_back(argument);
    }
  }
  // One block: the pointer array (NULL-terminated), then the strings.
  size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
  size_t total = pointerBytes;
  for (const std::u16string& argument : arguments) total += (argument.size() + 1) * sizeof(WCHAR);
  unsigned char* block = (unsigned char*)localAllocate(total);
  if (block == NULL) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  LPWSTR* vector = (LPWSTR*)block;
  WCHAR* text = (WCHAR*)(block + pointerBytes);
  for (size_t k = 0; k < arguments.size(); k++) {
    vector[k] = text;
    memcpy(text, arguments[k].c_str(), (arguments[k].size() + 1) * sizeof(WCHAR));
    text += arguments[k].size() + 1;
  }
  vector[arguments.size()] = NULL;
  *count = (int)arguments.size();
  return vector;
}
