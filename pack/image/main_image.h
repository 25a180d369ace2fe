// What the main program must be for the launcher to start it on 64-bit
// Windows: an executable PE image (not a DLL, not a text file named .exe) for
// x64 or x86, or for ARM64 or ARM64EC, which only Windows on ARM starts, of
// the GUI or console subsystem. The pack and --verify judge it alike.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "program_looks.h"

struct MainImageVerdict {
  std::string problem;  // why Windows would refuse to start it; empty when it starts
  std::vector<std::string> warnings;  // where or for whom a start fails
  int subsystem = 0;    // the image's own (2 GUI, 3 console), 0 when it is no PE image
  ProgramLooks looks;   // its icon and version texts, when it starts
};

MainImageVerdict checkMainImage(const unsigned char* data, size_t size);

// The elevation the manifest text asks for ("requireAdministrator",
// "highestAvailable", "uiAccess"), or empty when it runs as the invoking user.
std::string requestedElevation(const std::string& manifest);
