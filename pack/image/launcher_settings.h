// What makes one launcher differ from another, besides its attached data.
#pragma once

#include <stdint.h>

#include <string>

struct LauncherSettings {
  std::u16string spec;
  std::u16string company;
  std::u16string product;
  std::u16string description;  // FileDescription
  std::u16string version;  // "A.B.C.D"
  uint16_t versionNumbers[4] = {1, 0, 0, 0};
  std::u16string copyright;
  std::string originalFilename;  // UTF-8
  std::string internalName;      // UTF-8
  std::string iconBytes;         // a checked .ico
  bool console = false;
};
