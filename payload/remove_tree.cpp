#include "remove_tree.h"

#include "../core/buffers.h"
#include "../core/text.h"
#include "own_entries.h"

// Every entry is opened with these; the write of attributes clears a read-only one.
static const DWORD removalAccess = DELETE | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

bool programHasEnded(HANDLE program) {
  return program != NULL && WaitForSingleObject(program, 0) == WAIT_OBJECT_0;
}

static bool isDotEntry(const WCHAR* name) {
  return name[0] == W('.') && (name[1] == 0 || (name[1] == W('.') && name[2] == 0));
}

bool removeAtClose(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  // A read-only entry refuses its removal until the attribute is gone.
  if (GetLastError() != ERROR_ACCESS_DENIED) return false;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) &&
         SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes the entry `name` of the folder at `path`; true when it goes.
static bool removeEntry(WCHAR* path, const WCHAR* name, HANDLE program) {
  HANDLE entry = INVALID_HANDLE_VALUE;
  bool isFolder = false;
  if (openOwnEntry(path, name, removalAccess, entry, isFolder) != EntryCheck::own) return false;
  bool removed = false;
  size_t length = textLength(path);
  if (!isFolder) {
    removed = removeAtClose(entry);
  } else if (tryAppendText(path, pathCapacity, W("\\")) && tryAppendText(path, pathCapacity, name)) {
    removed = removeFolderTree(entry, path, program);
  }
  path[length] = 0;
  CloseHandle(entry);  // the removal happens here
  return removed;
}

bool removeFolderTree(HANDLE folder, WCHAR* path, HANDLE program) {
  size_t length = textLength(path);
  bool complete = tryAppendText(path, pathCapacity, W("\\*"));
  WIN32_FIND_DATAW found;
  HANDLE search = complete ? FindFirstFileW(path, &found) : INVALID_HANDLE_VALUE;
  path[length] = 0;
  if (search == INVALID_HANDLE_VALUE) return false;
  do {
    if (isDotEntry(found.cFileName)) continue;
    if (programHasEnded(program)) {
      complete = false;
      break;
    }
    // The listing goes by the path; each entry is checked again by its handle.
    if (!removeEntry(path, found.cFileName, program)) complete = false;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return complete && removeAtClose(folder);
}
