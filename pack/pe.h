// The few facts of a PE image the packer reads: its subsystem and sections.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct PeImage {
  bool valid = false;
  int subsystem = 0;  // 2 windows GUI, 3 console
  uint32_t certificateBytes = 0;  // the certificate table a signing tool appends, 0 when unsigned
  std::vector<std::string> sections;
};

PeImage readPeImage(const unsigned char* data, size_t size);
// "windows (GUI)", "console" or the number.
std::string subsystemName(int subsystem);
