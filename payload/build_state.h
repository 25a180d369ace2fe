// The quick check of a warm start (--quick-check). A start that has checked
// or written every entry and decoded the whole frame records the build's
// state: each file's name, size and last-write time as a listing of its
// folder shows them. A later start of the same build lists each folder once
// and, when every file still shows what the record says, starts the program
// without opening a file or decoding anything. Anything else takes the exact
// path, which repairs what differs and records the state again.
//
// The records live beside the old-builds records (old_builds.h), in a folder
// inside theirs that bears the same name, ".quarlo-builds": a build folder of
// that name would be the records folder itself, so no old-builds record can
// be named like it. A build's record is named like its folder.
//
// A record, little-endian (integers unsigned, text UTF-16 units):
//   0   8 bytes  buildStateMagic
//   8   u32      buildStateVersion
//   12  u32      CRC-32 (core/checksum.h) of every byte from offset 16 on
//   16  u64      the build id as a number (resources/constants.h)
//   24  u64      the length of the decompressed file stream
//   32  u32      folders
//   36  u32      files, over all folders
//   40  u32      the main program: its place among the files, in record order
//   44  the folders, each: u16 length, its path relative to the target
//       directory as the stream names it ("" for the target directory
//       itself), u32 its file count; then its files, each: u16 length, the
//       name as the folder's listing gave it, u64 size, u64 last-write time
//       (a FILETIME count)
#pragma once

#include "../platform/win32.h"

static const unsigned char buildStateMagic[8] = {'Q', 'u', 'a', 'r', 'l', 'o', 'Q', 'C'};
static const uint32_t buildStateVersion = 1;
static const unsigned buildStateHeaderSize = 44;
// The folder of the records, inside the old-builds records folder.
static const WCHAR buildStateFolder[] = W(".quarlo-builds");
// What a record is written under before it is renamed into place.
static const WCHAR buildStateTemporarySuffix[] = W(".partial");

// With --quick-check, under the extraction lock: true when this build's record
// is there and every file it names shows its recorded size and last-write
// time; the child executable is then set. Otherwise false, and the record is
// gone before anything is written into the target directory, so a start cut
// short leaves none that vouches for what it half wrote; the entries of the
// extraction that follows are then noted for a new record. Without the option:
// false, and nothing else.
bool quickCheckBuild();
// True while the extraction's entries are noted for a record.
bool notingBuildEntries();
// The entry whose name was just read: its size, and the last-write time its
// file showed when it was found in place (0 when it was written).
void noteBuildEntry(uint64_t size, uint64_t checkedTime);
// After the last entry and the frame's end, with every file closed: lists each
// folder and writes the record under a temporary name, then renames it into
// place. A record that cannot be made or written only leaves none: the start
// goes on.
void saveBuildState();
// Removes the record of the build folder `buildName` and its temporary, for a
// build that goes; `recordsFolder` is the old-builds records folder.
void removeBuildState(const WCHAR* recordsFolder, const WCHAR* buildName);
