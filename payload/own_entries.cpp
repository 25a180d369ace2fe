#include "own_entries.h"

#include "../core/buffers.h"
#include "../core/text.h"

static WCHAR entryPathText[pathCapacity];
static WCHAR resolvedPath[pathCapacity];

bool finalPathOf(HANDLE entry, WCHAR* path, size_t capacity) {
  DWORD length = GetFinalPathNameByHandleW(entry, path, (DWORD)capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return length > 0 && length < capacity;
}

bool isPlainName(const WCHAR* name) {
  bool onlyDots = true;
  for (size_t i = 0; name[i] != 0; i++) {
    if (name[i] == W('\\') || name[i] == W('/') || name[i] == W(':')) return false;
    if (name[i] != W('.')) onlyDots = false;
  }
  return name[0] != 0 && !onlyDots;
}

// The final path is compared without regard to case, as the file system names
// entries; the rest of it is the folder's own final path.
EntryCheck openOwnEntry(const WCHAR* folder, const WCHAR* name, DWORD access, HANDLE& entry, bool& isFolder) {
  entry = INVALID_HANDLE_VALUE;
  isFolder = false;
  entryPathText[0] = 0;
  if (!isPlainName(name) || !tryAppendText(entryPathText, pathCapacity, folder) ||
      !tryAppendText(entryPathText, pathCapacity, W("\\")) || !tryAppendText(entryPathText, pathCapacity, name)) {
    return EntryCheck::foreign;
  }
  // Backup semantics opens a folder too; the reparse flag opens a link as
  // itself on Windows. Wine opens what a Unix link names instead: there the
  // final path is what shows it.
  HANDLE opened = CreateFileW(entryPathText, access | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (opened == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryCheck::missing : EntryCheck::unopened;
  }
  // Two small queries: GetFileInformationByHandle asks for the volume too,
  // which costs Wine ten times as much, on every entry of a tree.
  FILE_ATTRIBUTE_TAG_INFO attributes;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &attributes, sizeof attributes) ||
      !GetFileInformationByHandleEx(opened, FileStandardInfo, &standard, sizeof standard) ||
      !finalPathOf(opened, resolvedPath, pathCapacity)) {
    CloseHandle(opened);
    return EntryCheck::unopened;
  }
  bool folderFound = (attributes.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  bool link = (attributes.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A file's other names are not the folder's to remove.
  bool otherNames = !folderFound && standard.NumberOfLinks > 1;
  bool elsewhere = CompareStringOrdinal(resolvedPath, -1, entryPathText, -1, TRUE) != CSTR_EQUAL;
  if (link || otherNames || elsewhere) {
    CloseHandle(opened);
    return EntryCheck::foreign;
  }
  entry = opened;
  isFolder = folderFound;
  return EntryCheck::own;
}

static bool isUnstableFileSystem(const WCHAR* name) {
  static const WCHAR* const unstable[] = {W("FAT"), W("FAT12"), W("FAT16"), W("FAT32"), W("exFAT")};
  for (const WCHAR* candidate : unstable) {
    if (CompareStringOrdinal(name, -1, candidate, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

// FileIdInfo (Windows 8 on, 128 bits, what ReFS needs); before Windows 8 the
// 64-bit file index, which NTFS keeps for a file's life.
bool identityOf(HANDLE folder, FolderIdentity& identity) {
  identity = FolderIdentity{};
  FileIdInformation id;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandleEx(folder, fileIdInformationClass, &id, sizeof id)) {
    identity.volume = id.volumeSerialNumber;
    for (int i = 0; i < 16; i++) identity.id[i] = id.fileId[i];
  } else if (GetFileInformationByHandle(folder, &information)) {
    identity.volume = information.dwVolumeSerialNumber;
    uint64_t index = ((uint64_t)information.nFileIndexHigh << 32) | information.nFileIndexLow;
    for (int i = 0; i < 8; i++) identity.id[i] = (unsigned char)(index >> (8 * i));
  } else {
    return false;
  }
  bool some = false;
  for (unsigned char byte : identity.id) some = some || byte != 0;
  WCHAR fileSystem[MAX_PATH + 1];
  if (!some || !GetVolumeInformationByHandleW(folder, NULL, 0, NULL, NULL, NULL, fileSystem, MAX_PATH + 1)) {
    return false;
  }
  return !isUnstableFileSystem(fileSystem);
}

bool sameIdentity(const FolderIdentity& left, const FolderIdentity& right) {
  if (left.volume != right.volume) return false;
  for (int i = 0; i < 16; i++) {
    if (left.id[i] != right.id[i]) return false;
  }
  return true;
}
