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
  // What the launcher's constants record says beside the names.
  bool errorDialog = true;     // a GUI launcher shows a fatal line nobody reads; --no-error-dialog
  bool unpackWindow = false;   // --unpack-window
  uint32_t keepBuilds = 0;     // --keep-builds: older builds that stay; 0 keeps all
  uint64_t streamLength = 0;   // the decompressed file stream, for the unpack window's bar
  bool quickCheck = false;     // --quick-check
  uint64_t buildIdNumber = 0;  // the build id as the launcher compares it (stream/build_id.h)
};
