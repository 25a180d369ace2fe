// One extraction at a time per target directory, across the user's
// processes, and the names of a build folder's per-folder objects (its
// extraction lock, the mark of a build whose program runs), which every
// spelling of the folder shares.
#pragma once

#include "../core/buffers.h"
#include "../platform/win32.h"
#include "own_entries.h"

static const size_t objectNameCapacity = 64;
static const size_t buildNameCapacity = MAX_PATH;  // one path component
static const WCHAR extractionLockPrefix[] = W("Local\\Quarlo-extract-");
static const WCHAR buildInUsePrefix[] = W("Local\\Quarlo-running-");

// The target directory as one build folder of its parent: the parent as the
// template spells it and as the system resolves it (empty when it could not
// be opened), its identity, and the target's own name. Set by lockTargetDirectory.
extern WCHAR parentFolder[pathCapacity];
extern WCHAR parentFinalPath[pathCapacity];
extern FolderIdentity parentIdentity;
extern bool parentIdentified;
extern WCHAR buildName[buildNameCapacity];

// The two names of a build folder's object of one kind (the prefix): one
// from the parent's identity and the folder's name folded to upper case, the
// same for every spelling of the folder (another drive letter for the same
// place, 8.3 names, a link, other case), or from the parent's final path where
// its file system gives no stable ID; and one from the folder's path as the
// template spells it, the name launchers before identities gave it, so that
// older and newer launchers of one build still see each other. The second is
// empty when it is the first. False when the folder's name cannot be named.
struct BuildObjectNames {
  WCHAR byIdentity[objectNameCapacity];
  WCHAR bySpelling[objectNameCapacity];
};
bool nameBuildObjects(BuildObjectNames& names, const WCHAR* prefix, const WCHAR* name);

// Learns the parent folder (making it at a first start, so that every start
// names the lock alike) and waits until no other launcher extracts into the
// target directory: the lock by identity, then the one by spelling. A lock
// that cannot be had is gone without: it never stops a start.
void lockTargetDirectory();
// Lets the next launcher in; nothing when no lock was had.
void unlockTargetDirectory();
