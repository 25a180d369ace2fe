#include "environment.h"

#include <stdlib.h>

#include "../core/buffers.h"
#include "../core/text.h"

static const size_t nameCapacity = 40;
static const DWORD valueCapacity = 32768;

WCHAR* getEnvironmentValue(const char* name) {
  WCHAR wideName[nameCapacity];
  widenText(wideName, nameCapacity, name);
  static WCHAR value[valueCapacity];
  DWORD length = GetEnvironmentVariableW(wideName, value, valueCapacity);
  if (length == 0 || length >= valueCapacity) return NULL;
  return duplicateText(value);
}

void setEnvironmentValue(const char* name, const WCHAR* value) {
  WCHAR wideName[nameCapacity];
  widenText(wideName, nameCapacity, name);
  SetEnvironmentVariableW(wideName, value);
}

void unsetEnvironmentValue(const char* name) {
  WCHAR wideName[nameCapacity];
  widenText(wideName, nameCapacity, name);
  SetEnvironmentVariableW(wideName, NULL);
}

// Replaces the directory in `launcherPath` by its short form, when the system
// gives one. The size protocol is two calls: the first asks for the room.
static void shortenDirectory() {
  DWORD needed = GetShortPathNameW(launcherPath, NULL, 0);
  if (needed == 0) return;
  WCHAR* shortForm = (WCHAR*)malloc(((size_t)needed + 1) * sizeof(WCHAR));
  if (shortForm == NULL) abortProcess();
  DWORD length = GetShortPathNameW(launcherPath, shortForm, needed);
  if (length > needed) abortProcess();
  // The directory may have changed between the two calls: without a short form
  // the long one stays.
  if (length != 0) copyText(launcherPath, launcherPathCapacity, shortForm);
  free(shortForm);
}

const WCHAR* getLauncherPath() {
  if (launcherPath[0] != 0) return launcherPath;
  GetModuleFileNameW(NULL, launcherPath, launcherPathCapacity);
  bool terminated = false;
  for (size_t i = 0; i < launcherPathCapacity && !terminated; i++) terminated = launcherPath[i] == 0;
  if (!terminated) abortProcess();

  WCHAR* fileName = NULL;
  long cut = lastBackslash(launcherPath, 0);
  if (cut >= 0) {
    fileName = duplicateText(launcherPath + cut + 1);
    if (fileName == NULL) abortProcess();
    launcherPath[cut] = 0;
  }
  shortenDirectory();
  if (fileName != NULL) {
    appendUnit(launcherPath, launcherPathCapacity, W('\\'));
    appendText(launcherPath, launcherPathCapacity, fileName);
    free(fileName);
  }
  return launcherPath;
}
