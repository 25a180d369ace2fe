// The constants that make one launcher differ from another. The packer
// generates their definitions (an assembly file with the strings, the attached
// data through .incbin and its length) for every launcher it builds; the
// version resource is generated from the same values.
#pragma once

#include "../platform/win32.h"

extern "C" {
extern const WCHAR targetSpec[];       // path template of the target directory
extern const WCHAR companyName[];      // {COMPANY}
extern const WCHAR productName[];      // {PRODUCT}
extern const WCHAR versionText[];      // {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}
extern const unsigned char attachedData[];
extern const uint64_t attachedDataLength;
}
