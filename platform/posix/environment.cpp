// The process environment as Windows keeps it: UTF-16 variables whose names
// compare without regard to ASCII case. Taken from the POSIX environment at
// first use and private from then on.
#include <unistd.h>

#include <utility>

#include "internal.h"

extern char** environ;

namespace native {

static std::vector<std::pair<std::u16string, std::u16string>> variables;
static bool variablesRead;

static void readEnvironment() {
  if (variablesRead) return;
  variablesRead = true;
  for (char** entry = environ; entry != NULL && *entry != NULL; entry++) {
    std::u16string text = fromUtf8(*entry);
    // A name may start with "=" (Windows' per-drive directories do).
    size_t cut = text.find(u'=', 1);
    if (cut == std::u16string::npos) continue;
    variables.emplace_back(text.substr(0, cut), text.substr(cut + 1));
  }
}

void resetEnvironment() {
  variables.clear();
  variablesRead = false;
}

static size_t findVariable(const std::u16string& name) {
  readEnvironment();
  for (size_t i = 0; i < variables.size(); i++) {
    if (equalNoCase(variables[i].first, name)) return i;
  }
  return variables.size();
}

}  // namespace native

using namespace native;

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  size_t index = name != NULL ? findVariable(name) : variables.size();
  if (index == variables.size()) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::u16string& value = variables[index].second;
  DWORD result = copyOut(value, buffer, size);
  // An empty value copies nothing and so reads like a failure: 0, with no error.
  if (result == 0) SetLastError(ERROR_SUCCESS);
  return result;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (name == NULL || name[0] == 0 || std::u16string(name + 1).find(u'=') != std::u16string::npos) {
    SetLastError(errorInvalidParameter);
    return FALSE;
  }
  size_t index = findVariable(name);
  if (value == NULL) {
    if (index < variables.size()) variables.erase(variables.begin() + (long)index);
    return TRUE;
  }
  if (index < variables.size()) variables[index] = {name, value};
  else variables.emplace_back(name, value);
  return TRUE;
}
