// Entries a launcher may remove or rewrite: opened without following a link,
// and taken only when they are what their path says. A link, junction or
// mount point, an entry that resolves to another place, and a file with more
// than one name are never acted on, so that nothing outside the folder that
// was searched is ever touched, however its entries were made.
#pragma once

#include "../platform/win32.h"

// A folder as the system knows it, whatever its spelling: the volume's serial
// number and the folder's 128-bit file ID, which a rename keeps. NTFS puts a
// sequence number into an ID, so a folder made anew where one was gets
// another.
struct FolderIdentity {
  uint64_t volume;
  unsigned char id[16];
};

enum class EntryCheck {
  own,       // opened, and what its path says
  missing,   // nothing of that name
  foreign,   // a link, a reparse point, a file of several names, or a path that resolves elsewhere
  unopened,  // there, but it could not be opened (in use, denied): try again later
};

// Opens `name` in the folder whose final path (finalPathOf) is `folder`, with
// `access` and FILE_READ_ATTRIBUTES, sharing everything. Unless the result is
// own, no handle is left open. `isFolder` tells what was found.
EntryCheck openOwnEntry(const WCHAR* folder, const WCHAR* name, DWORD access, HANDLE& entry, bool& isFolder);
// The path the system resolves an open handle to ("\\?\C:\..."), every link on
// the way followed; false when it does not fit `capacity` units.
bool finalPathOf(HANDLE entry, WCHAR* path, size_t capacity);
// The identity of an open folder; false where the file system gives no stable
// ID (FAT and exFAT, whose IDs are the places of directory entries and pass
// to a new folder there, and any that refuses to give one).
bool identityOf(HANDLE folder, FolderIdentity& identity);
bool sameIdentity(const FolderIdentity& left, const FolderIdentity& right);
// One plain component: no separator, no drive or stream, never "." or "..".
bool isPlainName(const WCHAR* name);
