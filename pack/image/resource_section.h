// The .rsrc section of one launcher: icon group 1 with icons 1 to N (the
// images of the .ico, in its order), version resource 1 and manifest 1, each
// in language 0x0409, as a resource compiler writes them by default.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "launcher_settings.h"

// The VS_VERSIONINFO tree of the version resource.
std::string versionResource(const LauncherSettings& settings);

struct Resource {
  uint32_t type, id;
  std::string data;
};
// The resources of a program with these settings, sorted by type and number
// (language 0x0409): the icons and their group, the version and the manifest.
std::vector<Resource> programResources(const LauncherSettings& settings, const std::string& manifest);
static const uint16_t resourceLanguage = 0x0409;

// The whole section, built once for the address 0. Its data entries hold
// addresses, which placing it at its address adds to; its size does not
// depend on the address.
struct ResourceSection {
  std::string bytes;
  std::vector<size_t> addressFields;  // offsets of the 32-bit addresses
};
ResourceSection resourceSection(const LauncherSettings& settings, const std::string& manifest);
// The section's bytes for the address `rva`.
std::string placeResourceSection(const ResourceSection& section, uint32_t rva);
