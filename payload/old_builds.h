// Older builds of the application beside its target directory (--keep-builds).
//
// Every build directory that such a launcher unpacks is recorded beside it,
// in the hidden folder ".quarlo-builds" of the parent folder: one small file
// per build, named like the directory, naming the company, the product, the
// build and the time it was first unpacked. The build directory itself holds
// exactly the packed files. Only recorded directories of the same company
// and product are ever removed, never one whose application runs.
#pragma once

#include "../platform/win32.h"

// The folder of the records, inside the parent of the target directory.
static const WCHAR buildRecordsFolder[] = W(".quarlo-builds");
// What a directory is renamed to before it is deleted: "<name>" this suffix
// and 11 random base64url characters. Any start removes what it finds of them.
static const WCHAR retiredSuffix[] = W(".quarlo-old-");

// Records the target directory as a build when it is not yet recorded, and
// marks it in use (a named object) until the launcher ends. Call while the
// extraction lock is held, so that a remover never sees the build between
// its extraction and its mark. Failures are ignored.
void recordBuild();
// Removes the builds of this application but the `keep` most recent besides
// the current one, and every retired directory left beside them. Skips a
// build in use or being unpacked, and one whose rename is refused (tried
// again at the next start). Never fails the start.
void removeOldBuilds(uint32_t keep);
