// The image checks of --verify: the PE headers parse and the file holds every
// section and its certificate table; and, for a launcher that this packer
// wrote, the exact check: the launcher written again from the embedded image
// with the constants, resources and block found in the file is the file,
// byte for byte, but for what a signing tool changes (the checksum field,
// the certificate table's directory entry and the table itself).
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include "../stream/locate.h"

struct ImageVerdict {
  std::string kind;  // what the file was judged as, e.g. "the console launcher of quarlo-pack 1.0.0, byte for byte"
  bool ofThisPacker = false;  // of this packer's layout, and so compared byte for byte
  std::vector<std::string> problems;
};

// `packer` names this packer and its version in the verdict.
ImageVerdict checkLauncherImage(const unsigned char* data, size_t size, const AttachedBlock& block,
                                const std::string& packer);

// For a launcher of this packer, whose whole stream decoded: its constants
// were written for the block it carries. The spec holds the stream's build
// id (`buildId`) where the packer placed one, and the stream is as long as
// the constants say. A block of the same length put in place of the one it
// was packed with passes the byte-for-byte check, since the block is the
// file's own, but would unpack into the folder of another build.
void checkPackedStream(const AttachedBlock& block, const std::string& buildId, uint64_t streamBytes,
                       std::vector<std::string>& problems);
