// What a Windows program shows of itself in the shell, read from its own
// resources: the icon Explorer shows and the texts of its version resource.
// Any PE image, PE32 or PE32+, read from bytes on any host.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "pe.h"

struct ProgramLooks {
  // The first icon group in the directory's order with every image it
  // names, as the bytes of an .ico file; empty when the program has none.
  std::string icon;
  size_t iconImages = 0;
  // The string table of the version resource's first translation; a text
  // the table does not hold (or holds empty) is empty.
  bool hasVersion = false;
  std::u16string company, product, description, copyright;
  // Every string of that table, in its order (the four above among them).
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  bool hasFileVersion = false;  // the fixed part's file version
  uint16_t fileVersion[4] = {0, 0, 0, 0};
  // What could not be read of the icon and of the version resource ("the
  // icon group 100 names icon 7, which the program does not carry"); empty
  // when nothing is damaged. The texts read before the damage stay.
  std::string iconDamage, versionDamage;
};

ProgramLooks readProgramLooks(const PeImage& image, const unsigned char* data, size_t size);

// The version resource's part of `looks`, from the bytes of one (VS_VERSIONINFO).
void readVersionResource(const unsigned char* bytes, size_t length, ProgramLooks& looks);
