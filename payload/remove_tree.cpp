#include "remove_tree.h"

#include "../core/buffers.h"
#include "../core/text.h"
#include "own_entries.h"

// Every entry is opened with these: the write of attributes clears a
// read-only one, and a folder is listed through its handle.
static const DWORD removalAccess = DELETE | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
// A listing's room on each level of the tree: at least one entry of the longest name.
static const size_t listingBytes = 2048;
// Entries removed between two looks at whether the program has ended: a look
// costs a tenth of a removal under Wine.
static const unsigned entriesPerLook = 8;

static unsigned entriesSinceLook;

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

// The entries come from the folder's own handle, the one that was checked:
// a listing by its path would open another handle, which the removal's
// handle shuts out (a listing does not share a delete), and could list
// another folder put at that path meanwhile.
bool removeFolderTree(HANDLE folder, WCHAR* path, HANDLE program) {
  alignas(8) unsigned char listing[listingBytes];
  WCHAR name[MAX_PATH];
  bool complete = true;
  bool stopped = false;
  FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
  while (!stopped && GetFileInformationByHandleEx(folder, next, listing, sizeof listing)) {
    next = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const FILE_ID_BOTH_DIR_INFO* entry = (const FILE_ID_BOTH_DIR_INFO*)(listing + at);
      size_t units = entry->FileNameLength / sizeof(WCHAR);
      if (units >= MAX_PATH) {
        complete = false;  // no name of a Windows folder is this long
      } else {
        for (size_t i = 0; i < units; i++) name[i] = entry->FileName[i];
        name[units] = 0;
        if (!isDotEntry(name) && entriesSinceLook++ % entriesPerLook == 0 && programHasEnded(program)) {
          stopped = true;
          break;
        }
        // Checked again by its own handle: the listing only names it.
        if (!isDotEntry(name) && !removeEntry(path, name, program)) complete = false;
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  if (stopped || GetLastError() != ERROR_NO_MORE_FILES) return false;
  return complete && removeAtClose(folder);
}
