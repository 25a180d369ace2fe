// The launcher's environment variables, read and changed by narrow name, and
// the launcher path that the child learns its launcher's directory from.
#pragma once

#include "../platform/win32.h"

// Heap copy of the variable's value, or NULL when it has none (unset, empty,
// too long or unreadable). The copy is never released.
WCHAR* getEnvironmentValue(const char* name);
void setEnvironmentValue(const char* name, const WCHAR* value);
void unsetEnvironmentValue(const char* name);
// The module path with its directory part in short form; computed once.
const WCHAR* getLauncherPath();
