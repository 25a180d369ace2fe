/*
 * Hands out copies of the files linked into the program, each being the bytes from its start label
 * up to its End label.
 */
#include "embedded.h"

// Labels around each file, defined in embedded.S.
extern "C" {
// Declared as arrays because a label is itself the address; a pointer would take the file's first
// bytes for one.
extern const char quarloGuiImage[], quarloGuiImageEnd[];
extern const char quarloConsoleImage[], quarloConsoleImageEnd[];
extern const char quarloDefaultIcon[], quarloDefaultIconEnd[];
extern const char quarloManifest[], quarloManifestEnd[];
extern const char quarloNotices[], quarloNoticesEnd[];
}

std::string embeddedLauncherImage(bool console) {
  // Copying between two labels keeps the zero bytes inside an image, where a single pointer would
  // stop at the first.
  return console ? std::string(quarloConsoleImage, quarloConsoleImageEnd) : std::string(quarloGuiImage, quarloGuiImageEnd);
}

std::string embeddedDefaultIcon() { return std::string(quarloDefaultIcon, quarloDefaultIconEnd); }

std::string embeddedManifest() { return std::string(quarloManifest, quarloManifestEnd); }

std::string embeddedLauncherNotices() { return std::string(quarloNotices, quarloNoticesEnd); }
