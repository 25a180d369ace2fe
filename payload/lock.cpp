// The locks are named mutexes in the logon session's namespace (see
// docs/decisions.md). A name holds the prefix and 8 hex digits of a CRC-32,
// so that it stays short and holds no backslash; a collision only makes two
// folders take turns, or an idle build look in use.
#include "lock.h"

#include <zlib.h>  // crc32

#include "../core/held_locks.h"
#include "../core/text.h"
#include "directories.h"

WCHAR parentFolder[pathCapacity];
WCHAR parentFinalPath[pathCapacity];
FolderIdentity parentIdentity;
bool parentIdentified;
WCHAR buildName[buildNameCapacity];

static WCHAR folded[pathCapacity];
static WCHAR spelledPath[pathCapacity];
static BuildObjectNames lockNames;

static const char hexDigits[] = "0123456789abcdef";

// The parent folder and the last component of the target directory.
static bool splitTarget() {
  size_t length = textLength(targetDirectory);
  while (length > 0 && targetDirectory[length - 1] == W('\\')) length--;
  size_t cut = length;
  while (cut > 0 && targetDirectory[cut - 1] != W('\\')) cut--;
  if (cut < 2 || length - cut + 1 > buildNameCapacity) return false;
  for (size_t i = 0; i < cut - 1; i++) parentFolder[i] = targetDirectory[i];
  parentFolder[cut - 1] = 0;
  for (size_t i = cut; i < length; i++) buildName[i - cut] = targetDirectory[i];
  buildName[length - cut] = 0;
  return true;
}

static HANDLE openParent() {
  return CreateFileW(parentFolder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

// Links on the way to the parent are followed: the parent is where the
// template leads. Its identity and final path are what its builds are named by.
static void learnParentFolder() {
  parentFolder[0] = 0;
  parentFinalPath[0] = 0;
  buildName[0] = 0;
  parentIdentified = false;
  if (!splitTarget()) return;
  HANDLE parent = openParent();
  if (parent == INVALID_HANDLE_VALUE) {
    createParentDirectories(targetDirectory);  // a first start: the extraction would make it next
    parent = openParent();
  }
  if (parent == INVALID_HANDLE_VALUE) return;
  parentIdentified = identityOf(parent, parentIdentity);
  if (!finalPathOf(parent, parentFinalPath, pathCapacity)) parentFinalPath[0] = 0;
  CloseHandle(parent);
}

static void composeName(WCHAR name[objectNameCapacity], const WCHAR* prefix, uint32_t hash) {
  copyText(name, objectNameCapacity, prefix);
  for (int shift = 28; shift >= 0; shift -= 4) {
    appendUnit(name, objectNameCapacity, (WCHAR)hexDigits[(hash >> shift) & 15]);
  }
}

// The CRC-32, from `seed` on, of text[0, length) folded to upper case as the
// system compares names.
static bool hashFolded(const WCHAR* text, size_t length, uint32_t seed, uint32_t& hash) {
  if (length == 0 || length >= pathCapacity) return false;
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, (int)length, folded, (int)pathCapacity) != (int)length) {
    return false;
  }
  hash = (uint32_t)crc32(seed, (const Bytef*)folded, (uInt)(length * sizeof(WCHAR)));
  return true;
}

static bool hashPath(const WCHAR* folder, const WCHAR* name, uint32_t& hash) {
  spelledPath[0] = 0;
  return tryAppendText(spelledPath, pathCapacity, folder) && tryAppendText(spelledPath, pathCapacity, W("\\")) &&
         tryAppendText(spelledPath, pathCapacity, name) && hashFolded(spelledPath, textLength(spelledPath), 0, hash);
}

bool nameBuildObjects(BuildObjectNames& names, const WCHAR* prefix, const WCHAR* name) {
  names.byIdentity[0] = 0;
  names.bySpelling[0] = 0;
  uint32_t spelled = 0;
  if (textLength(prefix) + 9 > objectNameCapacity || parentFolder[0] == 0 || !isPlainName(name) ||
      !hashPath(parentFolder, name, spelled)) {
    return false;
  }
  uint32_t hash = spelled;
  if (parentIdentified) {
    unsigned char identity[24];
    for (int i = 0; i < 8; i++) identity[i] = (unsigned char)(parentIdentity.volume >> (8 * i));
    for (int i = 0; i < 16; i++) identity[8 + i] = parentIdentity.id[i];
    if (!hashFolded(name, textLength(name), (uint32_t)crc32(0, identity, sizeof identity), hash)) return false;
  } else if (parentFinalPath[0] != 0 && !hashPath(parentFinalPath, name, hash)) {
    return false;
  }
  composeName(names.byIdentity, prefix, hash);
  if (hash != spelled) composeName(names.bySpelling, prefix, spelled);
  return true;
}

// Waits for the mutex of that name and notes it held; nothing when it cannot be had.
static void waitForLock(const WCHAR* name) {
  if (name[0] == 0) return;
  HANDLE lock = CreateMutexW(NULL, FALSE, name);
  if (lock == NULL) return;  // for example denied: extract as without it
  // An abandoned mutex is taken all the same: its holder died mid-extraction
  // and the checksums repair what it left.
  DWORD waited = WaitForSingleObject(lock, INFINITE);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    noteHeldLock(lock);
  } else {
    CloseHandle(lock);
  }
}

// Always the lock by identity first: a launcher that holds it and waits for
// the one by spelling waits only for an older launcher, which waits for nothing.
void lockTargetDirectory() {
  learnParentFolder();
  if (!nameBuildObjects(lockNames, extractionLockPrefix, buildName)) {
    // No parent to name it by (a drive's root): its path as spelled.
    size_t length = textLength(targetDirectory);
    while (length > 0 && targetDirectory[length - 1] == W('\\')) length--;
    uint32_t hash = 0;
    if (!hashFolded(targetDirectory, length, 0, hash)) return;
    composeName(lockNames.byIdentity, extractionLockPrefix, hash);
  }
  waitForLock(lockNames.byIdentity);
  waitForLock(lockNames.bySpelling);
}

void unlockTargetDirectory() { releaseHeldLocks(); }
