// CRC-32 of spans: known answers, and against zlib's across the lengths where
// the folding's blocks and its tail meet, at unaligned starts and carried-on
// values.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "../../../core/checksum.h"
#include "../launcher_test.h"

namespace {

class Checksum : public LauncherTest {
 protected:
  std::vector<unsigned char> bytes = randomBytes(3 << 20);

  static std::vector<unsigned char> randomBytes(size_t count) {
    std::mt19937 generator(20261220);
    std::vector<unsigned char> out(count);
    for (auto& byte : out) byte = (unsigned char)generator();
    return out;
  }
};

uint32_t zlibChecksum(uint32_t crc, const unsigned char* bytes, size_t length) {
  return (uint32_t)crc32(crc, bytes, (uInt)length);
}

// The check value of CRC-32 (IEEE 802.3, reflected, initial and final value
// 0xFFFFFFFF) is that of "123456789"; no bytes give 0, and so does a content
// made to, which the stream then stores as 1.
TEST_F(Checksum, KnownAnswers) {
  const struct {
    const char* what;
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {"no bytes", "", 0x00000000},
      {"one byte", "a", 0xE8B7BE43},
      {"the check string", "123456789", 0xCBF43926},
      {"a content made to give 0", zeroChecksumContent, 0x00000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checksumBytes(0, c.bytes.data(), c.bytes.size()), c.crc) << c.what;
  }
}

TEST_F(Checksum, EqualsZlibForEveryLengthStartAndCarriedValue) {
  const size_t lengths[] = {0, 1, 15, 16, 17, 63, 64, 65, 79, 80, 111, 127, 128, 129, 143, 191, 192, 255,
                            256, 1000, 4096, 32768, 32769, 131072 + 13, (3 << 20) - 16};
  const size_t starts[] = {0, 1, 7, 13};
  const uint32_t carried[] = {0, 1, 0x12345678, 0xFFFFFFFF};
  for (size_t length : lengths)
    for (size_t start : starts)
      for (uint32_t crc : carried) {
        ASSERT_EQ(checksumBytes(crc, bytes.data() + start, length), zlibChecksum(crc, bytes.data() + start, length))
            << "length " << length << ", start " << start << ", carried " << crc;
      }
}

TEST_F(Checksum, PiecesCarryOnToTheWholeSpansValue) {
  const uint32_t whole = zlibChecksum(0, bytes.data(), bytes.size());
  // Pieces of the sizes a written file's content comes in, and odd ones.
  for (size_t piece : {size_t(32768), size_t(65), size_t(1 << 20) + 3}) {
    uint32_t crc = 0;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      crc = checksumBytes(crc, bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

TEST_F(Checksum, PatternsThatStressTheFolding) {
  // All zeros, all ones and a single set bit at each end: the values that a
  // wrong fold constant or a lost carried value would still get right by
  // chance are unlikely to survive all of them.
  std::vector<std::vector<unsigned char>> patterns = {std::vector<unsigned char>(4096, 0),
                                                      std::vector<unsigned char>(4096, 0xFF)};
  patterns.push_back(std::vector<unsigned char>(4096, 0));
  patterns.back().front() = 1;
  patterns.push_back(std::vector<unsigned char>(4096, 0));
  patterns.back().back() = 0x80;
  for (const auto& pattern : patterns) {
    for (size_t length : {size_t(64), size_t(200), pattern.size()}) {
      EXPECT_EQ(checksumBytes(0, pattern.data(), length), zlibChecksum(0, pattern.data(), length));
      EXPECT_EQ(checksumBytes(0xFFFFFFFF, pattern.data(), length), zlibChecksum(0xFFFFFFFF, pattern.data(), length));
    }
  }
}

}  // namespace
