// Writing a launcher from a launcher image, with no linker: the image is
// copied, the attached block goes where its placeholder array lay at the end
// of .rdata, .rdata grows around it, a new .rsrc and the image's .reloc follow,
// and the header gets the new sizes, addresses, subsystem and checksum.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "../output/block_output.h"
#include "launcher_settings.h"
#include "resource_section.h"

struct LauncherImage {
  bool console = false;  // the console subsystem's image, else the GUI one
  std::string bytes;  // the image file
  size_t optional = 0;          // file offset of the optional header
  size_t sectionTable = 0;
  unsigned sectionCount = 0;
  unsigned rdata = 0, reloc = 0;  // section numbers; .reloc is the last
  uint32_t fileAlignment = 0, sectionAlignment = 0;
  uint32_t record = 0;  // offset of the constants record in .rdata
};

// Reads and checks the embedded image of the subsystem; a fault in it is the
// packer's own (exit code 2).
LauncherImage loadLauncherImage(bool console);

// The largest attached block that a launcher of this image and these
// resources can hold: every address and size of a PE image is 32 bits wide.
uint64_t largestAttachedData(const LauncherImage& image, size_t resourceBytes);

// The file offset of the attached array.
uint64_t attachedDataOffset(const LauncherImage& image);

// Writes the image up to its attached array, so that the block can be
// written right behind, at the file's position.
void writeLauncherHead(FILE* out, const char* name, const LauncherImage& image);

// What writing the attached block found out, which the constants record
// carries beside the settings.
struct WrittenBlock {
  uint64_t length = 0;        // the attached data's bytes
  ByteSums sums;              // the same bytes summed, for the PE checksum
  uint64_t streamLength = 0;  // the file stream they decode to, for the unpack window's bar
  std::u16string spec;        // the settings' spec with the build id in the place of {BUILD_ID}
  bool buildIdInSpec = false; // the spec names the block's build id, placed by the packer
  uint64_t buildIdNumber = 0; // the build id as the launcher compares it (stream/build_id.h)
};

// Completes the launcher whose head and block are in `out`: the rest of
// .rdata, .rsrc, .reloc, the constants and the header with its checksum.
void finishLauncher(FILE* out, const char* name, const LauncherImage& image, const LauncherSettings& settings,
                    const ResourceSection& resources, const WrittenBlock& block);

