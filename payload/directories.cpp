#include "directories.h"

#include "../core/fatal.h"
#include "../core/buffers.h"
#include "../core/text.h"
#include "../run/expand.h"

static void rememberDirectory(const WCHAR* path) {
  if (knownDirectoryCount >= knownDirectoryCapacity) return;  // a full list only costs system calls
  WCHAR* copy = duplicateText(path);
  if (copy == NULL) return;  // then the directory is simply tried again later
  knownDirectoryLengths[knownDirectoryCount] = textLength(path);
  knownDirectories[knownDirectoryCount++] = copy;
}

// The listed paths share the target directory's text and differ near their
// ends, and a full list is searched whole for every file written: comparing
// the lengths, then the units from the end, settles most entries at once.
static bool isKnownDirectory(const WCHAR* path, size_t length) {
  for (int i = 0; i < knownDirectoryCount; i++) {
    if (knownDirectoryLengths[i] != length) continue;
    const WCHAR* known = knownDirectories[i];
    size_t left = length;
    while (left > 0 && known[left - 1] == path[left - 1]) left--;
    if (left == 0) return true;
  }
  return false;
}

bool makeDirectory(const WCHAR* path) {
  if (knownDirectoryCount == 0) {
    WCHAR home[pathCapacity];
    if (!expandSpec(home, W("{HOME}"), pathCapacity)) fatalExpandSpec(W("{HOME}"));
    rememberDirectory(home);
  }
  size_t length = textLength(path);
  if (isKnownDirectory(path, length)) return true;
  if (length == 2 && path[1] == W(':')) return true;  // a drive is never created
  bool exists = CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
  if (exists) rememberDirectory(path);
  return exists;
}

// The walk tries the path's directory first and goes up only while a creation
// fails; then it comes back down, trying each failed level once more, the
// outermost first. It is the loop form of "make D, else make D's parents and
// try D again": one copy of the path, so no walk can exhaust the stack.
bool createParentDirectories(const WCHAR* path) {
  static WCHAR walk[pathCapacity];
  static size_t failedCuts[pathCapacity];  // where each failed level's path ends
  int failed = 0;
  copyText(walk, pathCapacity, path);
  for (;;) {
    long cut = lastBackslash(walk, 1);  // a backslash in the first unit does not count
    if (cut < 0) break;                 // nothing above: counts as existing
    walk[cut] = 0;
    if (makeDirectory(walk)) break;
    failedCuts[failed++] = (size_t)cut;
  }
  bool result = true;
  for (int level = failed - 1; level >= 0; level--) {
    copyText(walk, pathCapacity, path);
    walk[failedCuts[level]] = 0;
    result = makeDirectory(walk);
  }
  return result;
}
