// The constants that make one launcher differ from another. A launcher image
// holds placeholders for them (resources/constants.S, placed last in .rdata
// by resources/launcher.ld); the packer writes their values, the attached
// data and the version resource from the same settings into each launcher.
#pragma once

#include "../platform/win32.h"
#include "constants_layout.h"

extern "C" {
extern const WCHAR targetSpec[];       // path template of the target directory
extern const WCHAR companyName[];      // {COMPANY}
extern const WCHAR productName[];      // {PRODUCT}
extern const WCHAR versionText[];      // {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}
extern const uint32_t launcherOptions;  // QUARLO_OPTION_ bits of constants_layout.h
extern const uint32_t keptBuilds;       // older builds that stay; 0: no build is removed
extern const uint64_t streamLength;     // bytes of the decompressed file stream
extern const uint64_t packedBuildId;    // the build id as a number (constants_layout.h)
extern const unsigned char attachedData[];
extern const uint64_t attachedDataLength;
}
