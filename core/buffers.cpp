/*
 * Gives the shared buffers their one definition, in static storage, so that arrays of up to 32,767
 * units take no room on the stack.
 */
#include "buffers.h"

WCHAR targetDirectory[pathCapacity];
WCHAR entryName[entryNameCapacity];
WCHAR entryPath[pathCapacity];
WCHAR childExecutable[pathCapacity];
unsigned char writeBuffer[writeBufferSize];
WCHAR launcherDirectory[launcherDirectoryCapacity];
WCHAR modulePath[pathCapacity];
WCHAR commandLine[commandLineCapacity];
WCHAR launcherPath[launcherPathCapacity];
WCHAR* knownDirectories[knownDirectoryCapacity];
size_t knownDirectoryLengths[knownDirectoryCapacity];
int knownDirectoryCount;
