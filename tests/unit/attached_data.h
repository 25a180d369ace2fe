// The tests' own writer of attached data, independent of the packer's and
// shared by the launcher's and the packer's tests: blocks of any shape,
// including the damaged ones the packer never writes.
//
// A block is the signature "ZUQ", one zstd frame of the file stream, zero
// padding to a multiple of 8 bytes and a u64 LE trailer holding its own
// offset. The stream is, per entry, the UTF-16LE name ended by a 0 unit, the
// u64 LE size, the u32 LE CRC-32 (1 in place of 0) and the content; an empty
// name ends it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct StreamEntry {
  std::u16string name;
  std::string content;
  bool overrideChecksum = false;  // store `checksum` instead of the content's
  uint32_t checksum = 0;
};

std::string littleEndian(uint64_t value, int bytes);
uint32_t entryChecksum(const std::string& content);  // CRC-32, 1 in place of 0
// A content whose CRC-32 is 0: its entry carries 1.
extern const std::string zeroChecksumContent;
// Without `terminated` the stream stops after the last entry, as a cut one does.
std::string fileStream(const std::vector<StreamEntry>& entries, bool terminated = true);
// With `checksum` the frame ends with its content checksum, as the packer writes it.
std::string compressFrame(const std::string& stream, int windowLog = 20, int level = 3, bool checksum = false);
std::string attachedBlock(const std::string& frame);  // signature, frame, padding, trailer
std::string signedFrame(const std::string& frame);    // signature and frame alone: no padding, no trailer
