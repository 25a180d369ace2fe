// The run's process-wide buffers, shared by the stages of the main sequence.
// All are static and zero at start; sizes count UTF-16 units unless noted.
#pragma once

#include "../platform/win32.h"
#include "../resources/attached_format.h"

static const size_t pathCapacity = 4096;
static const size_t entryNameCapacity = longestEntryName + 1;  // the ending 0 too
static const size_t launcherDirectoryCapacity = 4097;
static const size_t launcherPathCapacity = 4097;
static const int knownDirectoryCapacity = 1024;
// The system's limit of 32,767 units for a command line counts its NUL.
static const size_t commandLineCapacity = 32767;
static const size_t writeBufferSize = 32768;  // bytes

extern WCHAR targetDirectory[pathCapacity];
extern WCHAR entryName[entryNameCapacity];
extern WCHAR entryPath[pathCapacity];
extern WCHAR childExecutable[pathCapacity];
extern unsigned char writeBuffer[writeBufferSize];
extern WCHAR launcherDirectory[launcherDirectoryCapacity];
extern WCHAR modulePath[pathCapacity];
extern WCHAR commandLine[commandLineCapacity];
// The launcher path, made once per run (the module path, its directory in short form).
extern WCHAR launcherPath[launcherPathCapacity];
// Directories known to exist in this run, the home directory first. Entries
// are heap copies that live until the process ends.
extern WCHAR* knownDirectories[knownDirectoryCapacity];
extern size_t knownDirectoryLengths[knownDirectoryCapacity];  // in units, without the NUL
extern int knownDirectoryCount;
