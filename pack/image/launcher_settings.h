// What makes one launcher differ from another, besides its attached data:
// made once, before anything is written, then read only. What the stages
// find out later (the subsystem's image, the build id, the stream's length)
// is handed to the writer beside them (image/launcher_image.h).
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

struct LauncherSettings {
  std::u16string spec;
  std::u16string company;
  std::u16string product;
  std::u16string description;  // FileDescription
  std::u16string version;  // "A.B.C.D"
  uint16_t versionNumbers[4] = {1, 0, 0, 0};
  std::u16string copyright;
  std::u16string fileVersionText;  // FileVersion; "A.B.C.D" unless the main program's says more
  std::u16string productVersion;   // ProductVersion
  // The version resource's other strings (Comments, LegalTrademarks, a
  // vendor's own), key and value, in the main program's order, then the options'.
  std::vector<std::pair<std::u16string, std::u16string>> otherStrings;
  std::string originalFilename;  // UTF-8
  std::string internalName;      // UTF-8
  std::string iconBytes;         // a checked .ico
  // What the launcher's constants record says beside the names.
  bool errorDialog = true;     // a GUI launcher shows a fatal line nobody reads; --no-error-dialog
  bool unpackWindow = false;   // --unpack-window
  uint32_t keepBuilds = 0;     // --keep-builds: older builds that stay; 0 keeps all
  bool quickCheck = false;     // --quick-check
};
