#include "locate.h"

#include <string.h>
#define ZSTD_STATIC_LINKING_ONLY  // the frame header
#include <zstd.h>

#include <vector>

#include "../../resources/constants_layout.h"
#include "../base/bytes.h"
#include "format.h"

// The signature and the zstd magic right behind it: what a search looks for.
static const unsigned char signature[7] = {attachedSignature[0], attachedSignature[1], attachedSignature[2],
                                           zstdFrameMagic[0],    zstdFrameMagic[1],    zstdFrameMagic[2],
                                           zstdFrameMagic[3]};

// Checks the padding and trailer after a frame of `frameLength` bytes at
// `offset`; empty when the block is whole.
static std::string checkTrailer(const unsigned char* data, size_t size, size_t offset, size_t frameLength,
                                AttachedBlock& block) {
  uint64_t frameEnd = attachedSignatureSize + (uint64_t)frameLength;
  uint64_t trailerOffset = attachedTrailerOffset(frameEnd);
  if (trailerOffset + attachedTrailerSize > size - offset) return "the block ends before its length trailer";
  for (uint64_t at = frameEnd; at < trailerOffset; at++) {
    if (data[offset + at] != 0) return "the padding after the zstd frame is not zero";
  }
  uint64_t trailer = readLittle(data, offset + (size_t)trailerOffset, attachedTrailerSize);
  if (trailer != trailerOffset) {
    return "the length trailer holds " + std::to_string(trailer) + ", not its offset " + std::to_string(trailerOffset);
  }
  block.offset = offset;
  block.length = trailerOffset + attachedTrailerSize;
  block.frameLength = frameLength;
  return "";
}

// UTF-16LE up to its 0 unit, within `capacity` units.
static bool readText(const unsigned char* data, size_t at, size_t capacity, std::u16string& text) {
  text.clear();
  for (size_t i = 0; i < capacity; i++) {
    char16_t unit = (char16_t)readLittle(data, at + 2 * i, 2);
    if (unit == 0) return true;
    text.push_back(unit);
  }
  return false;
}

// The launcher's constants record lies right before the block; its length
// field must name the block's own length.
static void readConstants(const unsigned char* data, AttachedBlock& block) {
  if (block.offset < QUARLO_ATTACHED_OFFSET) return;
  const unsigned char* record = data + block.offset - QUARLO_ATTACHED_OFFSET;
  if (memcmp(record, QUARLO_CONSTANTS_TAG, QUARLO_CONSTANTS_TAG_SIZE) != 0) return;
  if (readLittle(record, QUARLO_LENGTH_OFFSET, 8) != block.length) return;
  block.hasConstants = readText(record, QUARLO_SPEC_OFFSET, QUARLO_SPEC_CAPACITY, block.spec) &&
                       readText(record, QUARLO_COMPANY_OFFSET, QUARLO_NAME_CAPACITY, block.company) &&
                       readText(record, QUARLO_PRODUCT_OFFSET, QUARLO_NAME_CAPACITY, block.product) &&
                       readText(record, QUARLO_VERSION_OFFSET, QUARLO_VERSION_CAPACITY, block.version);
  block.options = (uint32_t)readLittle(record, QUARLO_OPTIONS_OFFSET, 4);
  block.keptBuilds = (uint32_t)readLittle(record, QUARLO_KEEP_BUILDS_OFFSET, 4);
  block.streamLength = readLittle(record, QUARLO_STREAM_LENGTH_OFFSET, 8);
  block.buildIdNumber = readLittle(record, QUARLO_BUILD_ID_OFFSET, 8);
}

// Where the blocks of a zstd frame end, for every place a block could start.
// A search that parsed the frame of each signature it meets would be
// quadratic in a file of many signatures whose frames run on to its end; but
// the block that follows a block header depends on that header alone, so one
// sweep from the file's end settles every place once. A block holds at most
// 128 KiB, so the places ahead that a header can name fit in a ring.
namespace {
const uint64_t largestBlock = 128 * 1024;
const uint64_t blockHeaderSize = 3;
const size_t ringSize = (size_t)(blockHeaderSize + largestBlock + 1);
// Negative values of a place: why no frame ends from it.
const int64_t blockCutShort = -1;
const int64_t blockReserved = -2;
const int64_t blockTooLarge = -3;

struct BlockEnds {
  const unsigned char* data;
  size_t size;
  // No place is further ahead than the file's end either.
  std::vector<int64_t> ring = std::vector<int64_t>(size < ringSize ? size + 1 : ringSize);

  int64_t& at(size_t place) { return ring[place % ring.size()]; }
  // The end of the last block of a chain that starts at `place`, whose later places are settled.
  void settle(size_t place) {
    if (size - place < blockHeaderSize) {
      at(place) = blockCutShort;
      return;
    }
    uint32_t header = (uint32_t)readLittle(data, place, 3);
    bool last = (header & 1) != 0;
    uint32_t type = (header >> 1) & 3;
    uint64_t length = header >> 3;
    if (type == 3) at(place) = blockReserved;
    else if (length > largestBlock) at(place) = blockTooLarge;
    else {
      uint64_t content = type == 1 ? 1 : length;  // a run-length block holds one byte
      uint64_t next = place + blockHeaderSize + content;
      if (next > size) at(place) = blockCutShort;
      else if (last) at(place) = (int64_t)next;
      else if (next == size) at(place) = blockCutShort;
      else at(place) = at((size_t)next);
    }
  }
};
}  // namespace

static std::string blockProblem(int64_t end) {
  if (end == blockReserved) return "the zstd frame is damaged (a block of the reserved type)";
  if (end == blockTooLarge) return "the zstd frame is damaged (a block larger than 128 KiB)";
  return "the zstd frame is cut short";
}

// The frame's length when a frame starts at `frame` (its magic) and its blocks
// are settled, else the problem.
static std::string frameAt(BlockEnds& ends, size_t frame, size_t& frameLength) {
  size_t room = ends.size - frame;
  size_t headerSize = ZSTD_frameHeaderSize(ends.data + frame, room);
  ZSTD_frameHeader header;
  if (ZSTD_isError(headerSize) || ZSTD_getFrameHeader(&header, ends.data + frame, room) != 0) {
    return "the zstd frame header is damaged";
  }
  if (headerSize >= room) return "the zstd frame is cut short";
  int64_t end = ends.at(frame + headerSize);
  if (end < 0) return blockProblem(end);
  uint64_t frameEnd = (uint64_t)end + (header.checksumFlag ? 4 : 0);
  if (frameEnd > ends.size) return "the zstd frame is cut short";
  frameLength = (size_t)(frameEnd - frame);
  return "";
}

bool locateAttachedData(const unsigned char* data, size_t size, AttachedBlock& block, std::string& reason) {
  reason = "no attached data found: not a Quarlo launcher";
  bool found = false;
  BlockEnds ends{data, size};
  // From the end, so that each place's successors are settled; the block at
  // the lowest offset wins, and without one the lowest candidate's problem tells.
  for (size_t place = size; place-- > 0;) {
    ends.settle(place);
    if (size - place < sizeof signature || memcmp(data + place, signature, sizeof signature) != 0) continue;
    size_t frameLength = 0;
    AttachedBlock candidate;
    std::string problem = frameAt(ends, place + attachedSignatureSize, frameLength);
    if (problem.empty()) problem = checkTrailer(data, size, place, frameLength, candidate);
    if (problem.empty()) {
      block = candidate;
      found = true;
    } else {
      reason = "the attached data is damaged: " + problem;
    }
  }
  // zstd's own reading of the one frame chosen, which the walk decodes next.
  if (found && ZSTD_findFrameCompressedSize(data + block.offset + attachedSignatureSize,
                                            size - block.offset - attachedSignatureSize) != block.frameLength) {
    reason = "the attached data is damaged: the zstd frame is damaged";
    return false;
  }
  if (found) {
    reason.clear();
    readConstants(data, block);
  }
  return found;
}
