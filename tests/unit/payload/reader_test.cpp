// The payload reader, over blocks made here.
#include <gtest/gtest.h>

#include "../../../payload/payload.h"
#include "../launcher_test.h"

namespace {

class PayloadReader : public LauncherTest {};

const char decodeMessage[] = "Error, couldn't decode attached data.\n";

std::string patterned(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = (char)((i % 7 == 0) ? (x >> 24) : 'a' + (i % 13));
  }
  return out;
}

// Reads `sizes` bytes in turn from a reader over `block` and returns them.
std::string readInPieces(const std::string& block, const std::vector<uint64_t>& sizes) {
  openPayloadReader((const unsigned char*)block.data(), block.size());
  std::string got;
  for (uint64_t size : sizes) {
    std::string piece(size, '\0');
    readPayload(&piece[0], size);
    got += piece;
  }
  closePayloadReader();
  return got;
}

void expectDecodeFailure(const RunResult& run) {
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, decodeMessage);
}

TEST_F(PayloadReader, ReadsAcrossBufferEndsAndInLargePieces) {
  const std::string stream = patterned(700000);
  const std::string block = attachedBlock(compressFrame(stream));
  const std::vector<std::vector<uint64_t>> plans = {
      {131000, 200, 568800},       // the second read spans the end of the buffered bytes
      {300000, 400000},            // more than one output buffer in one call
      {0, 1, 2, 131069, 0, 568928},  // counts of 0 change nothing
      {700000},
  };
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan.size());
    EXPECT_EQ(readInPieces(block, plan), stream);
  }
}

TEST_F(PayloadReader, WellFormedBlockReadToTerminatorAndClosed) {
  std::vector<StreamEntry> entries = {{u"app.exe", patterned(200000)}, {u"lib\\a.dll", ""}, {u"b.txt", "hi"}};
  const std::string block = attachedBlock(compressFrame(fileStream(entries)));
  RunResult run = runIsolated([&] {
    openPayloadReader((const unsigned char*)block.data(), block.size());
    for (const StreamEntry& entry : entries) {
      std::u16string name;
      for (;;) {
        char16_t unit;
        readPayload(&unit, 2);
        if (unit == 0) break;
        name.push_back(unit);
      }
      uint64_t size;
      uint32_t checksum;
      readPayload(&size, 8);
      readPayload(&checksum, 4);
      std::string content(size, '\0');
      readPayload(&content[0], size);
      if (name != entry.name || content != entry.content || checksum != entryChecksum(entry.content)) return 1;
    }
    char16_t terminator = 1;
    readPayload(&terminator, 2);
    closePayloadReader();
    return terminator == 0 ? 0 : 1;
  });
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out + run.err, "");
}

TEST_F(PayloadReader, ReadPastTheStreamEndsWithDecodeMessage) {
  const std::string stream = patterned(5000);
  const std::string block = attachedBlock(compressFrame(stream));
  RunResult run = runIsolated([&] {
    openPayloadReader((const unsigned char*)block.data(), block.size());
    std::string all(stream.size() + 1, '\0');
    readPayload(&all[0], all.size());
    return 0;
  });
  expectDecodeFailure(run);
}

TEST_F(PayloadReader, TruncatedOrDamagedFramesAreRefused) {
  const std::string stream = patterned(400000);
  const std::string frame = compressFrame(stream);
  std::string damaged = frame;
  damaged[6] = (char)0xFF;  // first block header: reserved block type
  damaged[7] = (char)0xFF;
  damaged[8] = (char)0xFF;
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"cut in the middle", signedFrame(frame.substr(0, frame.size() / 2))},
      {"cut at the very last byte", signedFrame(frame.substr(0, frame.size() - 1))},
      {"cut in the middle, padded", attachedBlock(frame.substr(0, frame.size() / 2))},
      {"damaged block header", attachedBlock(damaged)},
      {"not a frame", attachedBlock(std::string(64, 'x'))},
  };
  for (const auto& [what, block] : blocks) {
    SCOPED_TRACE(what);
    expectDecodeFailure(runIsolated([&] {
      readInPieces(block, {stream.size()});
      return 0;
    }));
  }
}

// A frame of raw blocks with a chosen window descriptor and frame header
// descriptor, as the format allows any standard encoder to write.
std::string rawFrame(const std::string& content, unsigned char descriptor, unsigned char window,
                     const std::string& dictionary = "") {
  std::string frame = "\x28\xB5\x2F\xFD";
  frame.push_back((char)descriptor);
  frame.push_back((char)window);
  frame += dictionary;
  for (size_t at = 0; at < content.size() || at == 0;) {
    size_t size = std::min<size_t>(content.size() - at, 131072);
    bool last = at + size >= content.size();
    uint32_t header = (uint32_t)(size << 3) | (last ? 1u : 0u);  // raw block
    frame.push_back((char)header);
    frame.push_back((char)(header >> 8));
    frame.push_back((char)(header >> 16));
    frame += content.substr(at, size);
    at += size;
    if (last) break;
  }
  return frame;
}

TEST_F(PayloadReader, WindowLimitAndDictionary) {
  const std::string stream = patterned(1000);
  // 0x88: exponent 17, mantissa 0, a window of 2^27 bytes: the largest allowed.
  EXPECT_EQ(readInPieces(attachedBlock(rawFrame(stream, 0x00, 0x88)), {stream.size()}), stream);
  // 0x89: 2^27 + 2^24 bytes, refused at the first read.
  expectDecodeFailure(runIsolated([&] {
    const std::string block = attachedBlock(rawFrame(stream, 0x00, 0x89));
    openPayloadReader((const unsigned char*)block.data(), block.size());
    char first;
    readPayload(&first, 1);
    return 0;
  }));
  // Dictionary id flag 1: one byte of dictionary id follows the window descriptor.
  expectDecodeFailure(runIsolated([&] {
    readInPieces(attachedBlock(rawFrame(stream, 0x01, 0x70, "\x05")), {1});
    return 0;
  }));
}

// The input ends with the frame (no padding). A decoder call can fill the
// output buffer to its very end: the same read then asks the decoder again
// even with all input consumed, and either gets the rest or fails; a later
// read that finds nothing buffered and no input left fails at once.
TEST_F(PayloadReader, OutputBufferFilledExactlyAtTheEndOfTheInput) {
  const std::vector<std::pair<const char*, std::string>> streams = {
      {"content ends where the buffer does", patterned(131072)},
      {"content held back past a full buffer", patterned(100) + patterned(131072)},
      {"several full buffers", patterned(3 * 131072)},
  };
  for (const auto& [what, stream] : streams) {
    SCOPED_TRACE(what);
    const std::string block = signedFrame(compressFrame(stream));
    RunResult run = runIsolated([&] {
      openPayloadReader((const unsigned char*)block.data(), block.size());
      std::string all(stream.size(), '\0');
      readPayload(&all[0], all.size());
      if (all != stream) return 1;
      fputs("whole\n", stderr);  // the first read was served in full
      char more;
      readPayload(&more, 1);  // nothing left: must end the run
      return 3;
    });
    expectDecodeFailure(run);
    EXPECT_EQ(run.err, "whole\n");
    // One byte more than the stream in a single read fails the same way.
    expectDecodeFailure(runIsolated([&] {
      readInPieces(block, {stream.size() + 1});
      return 0;
    }));
  }
}

}  // namespace

namespace {

// Reads `first` bytes, then finishes the frame; 0 when both return.
int readThenFinish(const std::string& block, uint64_t first) {
  openPayloadReader((const unsigned char*)block.data(), block.size());
  std::string head(first, '\0');
  readPayload(&head[0], first);
  finishPayload();
  closePayloadReader();
  return 0;
}

TEST_F(PayloadReader, FinishingTheFrameChecksItsContentChecksum) {
  const std::string stream = patterned(700000);
  for (bool checksum : {false, true}) {
    SCOPED_TRACE(checksum);
    const std::string block = attachedBlock(compressFrame(stream, 20, 3, checksum));
    // Whatever is left, none, part of a buffer or several buffers, is decoded.
    for (uint64_t first : {(uint64_t)0, (uint64_t)1000, (uint64_t)131072, (uint64_t)700000}) {
      SCOPED_TRACE(first);
      RunResult run = runIsolated([&] { return readThenFinish(block, first); });
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.out, "");
    }
  }
  const std::string frame = compressFrame(stream, 20, 3, true);
  std::string wrongSum = frame;
  wrongSum[wrongSum.size() - 1] ^= 0x01;
  const std::pair<const char*, std::string> damaged[] = {
      {"checksum differs", attachedBlock(wrongSum)},
      {"checksum missing, nothing after the frame", signedFrame(frame.substr(0, frame.size() - 4))},
      {"last block cut", signedFrame(frame.substr(0, frame.size() - 10))},
  };
  for (const auto& [what, block] : damaged) {
    SCOPED_TRACE(what);
    expectDecodeFailure(runIsolated([&] { return readThenFinish(block, 1000); }));
  }
}

}  // namespace
