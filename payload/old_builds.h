// Older builds of the application beside its target directory (--keep-builds).
//
// A launcher that creates its build folder records it in the hidden folder
// ".quarlo-builds" of the parent folder: one small file per build, named like
// the folder, naming the company, the product, the folder, the time of its
// first unpacking and the folder's identity (volume serial number and file
// ID). The build folder itself holds exactly the packed files. Only a folder
// whose identity its record holds is ever removed, never one whose program
// runs, and nothing in it that is not its own (own_entries.h).
//
// The records folder holds a build's other files too, each named
// "<build>.quarlo-<kind>"; they go when the build's folder goes or is made
// anew. A build's folder name therefore never holds ".quarlo-".
#pragma once

#include "../platform/win32.h"

// The folder of the records, inside the parent of the target directory.
static const WCHAR buildRecordsFolder[] = W(".quarlo-builds");
// What a build folder is renamed to before its content is removed: "<name>",
// this suffix and 11 random base64url characters; its record is renamed with it.
static const WCHAR retiredSuffix[] = W(".quarlo-old-");
// Between a build's name and the kind of one of its other files in the records folder.
static const WCHAR buildFileInfix[] = W(".quarlo-");

// Marks the target directory in use (two named objects, by identity and by
// spelling, until the launcher ends), so that no launcher of another build
// removes it while its program runs. Call while the extraction lock is held:
// a remover looks for the marks under that lock.
void markBuildInUse();
// With --keep-builds: creates the target directory when it is not there yet
// and records it with its identity. Call while the extraction lock is held,
// before anything is unpacked, so that a first start cut short is recorded
// all the same. A folder that was there before this start is not recorded.
// Failures are ignored.
void recordBuild();
// Removes the builds of this application but the `keep` most recent besides
// the current one, and the retired folders that earlier starts left. Skips a
// build in use or being unpacked, and one whose rename is refused (tried
// again at the next start); drops a record that proves nothing (its folder is
// gone, is another folder, a file or a link, or the record cannot be read).
// Stops between two entries once `program` (a process handle, or NULL) has
// ended; a later start finishes. Never fails the start.
void removeOldBuilds(uint32_t keep, HANDLE program);
// Removes the records folder's files of the build `name`: its record and its
// other files ("<name>.quarlo-<kind>"), retired records aside.
void removeBuildFiles(const WCHAR* name);
