// Finding the attached data in a file: the block at the lowest offset that
// is whole (its frame, zero padding and a trailer holding its own offset),
// whatever lies around it, in one sweep that agrees with zstd's own reading
// of the frame.
#include "../unit/attached_data.h"  // blocks written by the tests' own hand

#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>

#include "stream/locate.h"

namespace {

struct Found {
  bool found;
  size_t offset;
  size_t frameLength;
  std::string reason;
};

Found locate(const std::string& file) {
  AttachedBlock block;
  Found result;
  result.found = locateAttachedData((const unsigned char*)file.data(), file.size(), block, result.reason);
  result.offset = block.offset;
  result.frameLength = block.frameLength;
  return result;
}

std::string noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = (char)(random() & 0xFF);
  return bytes;
}

TEST(Locate, FindsTheLowestWholeBlock) {
  std::string small = compressFrame(fileStream({{u"app.exe", "MZ"}}));
  // Runs of one byte make run-length blocks; the checksum adds 4 bytes after the last block.
  std::string runs = compressFrame(fileStream({{u"app.exe", std::string(300000, 'z')}}), 20, 1, true);
  std::string raw = compressFrame(fileStream({{u"app.exe", noise(200000, 1)}}), 20, 1);
  std::string whole = attachedBlock(small);
  std::string cutTrailer = attachedBlock(small).substr(0, whole.size() - 1);
  std::string wrongTrailer = signedFrame(small) + std::string(-(3 + small.size()) % 8, '\0') + littleEndian(7, 8);
  const struct {
    const char* label;
    std::string file;
    size_t offset;  // of the block found
    std::string frame;
  } cases[] = {
      {"a block alone", whole, 0, small},
      {"behind other bytes", noise(1001, 2) + whole + noise(77, 3), 1001, small},
      {"run-length blocks and a checksum", "MZ" + attachedBlock(runs), 2, runs},
      {"raw blocks", attachedBlock(raw), 0, raw},
      {"after a signature whose frame is cut", signedFrame(small.substr(0, 9)) + whole, 12, small},
      {"after a block without its trailer", cutTrailer.substr(0, 3 + small.size()) + whole, 3 + small.size(), small},
      {"after a block whose trailer is wrong", wrongTrailer + whole, wrongTrailer.size(), small},
      {"the first of two", whole + noise(5, 4) + attachedBlock(raw), 0, small},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    Found found = locate(test.file);
    ASSERT_TRUE(found.found) << found.reason;
    EXPECT_EQ(found.offset, test.offset);
    EXPECT_EQ(found.frameLength, test.frame.size());
    EXPECT_EQ(found.frameLength, ZSTD_findFrameCompressedSize(test.file.data() + found.offset + 3,
                                                              test.file.size() - found.offset - 3));
  }
}

TEST(Locate, NamesWhyThereIsNone) {
  std::string small = compressFrame(fileStream({{u"app.exe", "MZ"}}));
  std::string whole = attachedBlock(small);
  const struct {
    const char* label;
    std::string file;
    const char* reason;
  } cases[] = {
      {"no signature", noise(4096, 5), "no attached data found"},
      {"nothing at all", "", "no attached data found"},
      {"a frame cut short", whole.substr(0, 3 + small.size() - 2), "the zstd frame is cut short"},
      {"no trailer", signedFrame(small), "ends before its length trailer"},
      {"a wrong trailer", whole.substr(0, whole.size() - 8) + littleEndian(8, 8), "the length trailer holds 8"},
      {"a reserved block type", signedFrame(small.substr(0, 6) + "\x07\x00\x00" + std::string(40, '\0')),
       "a block of the reserved type"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    Found found = locate(test.file);
    EXPECT_FALSE(found.found);
    EXPECT_NE(found.reason.find(test.reason), std::string::npos) << found.reason;
  }
}

}  // namespace
