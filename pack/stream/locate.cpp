/*
 * Finds the attached block in a file's bytes by its signature and says why when there is none.
 * locateAttachedData goes from match to match: findBytes gives the next place, checkCandidate
 * tests the frame, padding and trailer there, and the first whole block wins. readConstants then
 * fills in the launcher's settings from the record before that block, which needs the offset and
 * length that checkCandidate has stored.
 */
#include "locate.h"

#include <string.h>
#include <zstd.h>

#include "../../resources/constants_layout.h"
#include "bytes.h"
#include "format.h"

// The signature and the zstd magic right behind it: what a search looks for.
static const unsigned char signature[7] = {attachedSignature[0], attachedSignature[1], attachedSignature[2],
                                           zstdFrameMagic[0],    zstdFrameMagic[1],    zstdFrameMagic[2],
                                           zstdFrameMagic[3]};

// Checks the block that starts at `offset`; empty when it is whole.
static std::string checkCandidate(const unsigned char* data, size_t size, size_t offset, AttachedBlock& block) {
  const unsigned char* frame = data + offset + attachedSignatureSize;
  size_t room = size - offset - attachedSignatureSize;
  // Measures the frame from its headers without decoding the content.
  size_t frameLength = ZSTD_findFrameCompressedSize(frame, room);
  if (ZSTD_isError(frameLength)) return std::string("the zstd frame is damaged (") + ZSTD_getErrorName(frameLength) + ")";
  uint64_t frameEnd = attachedSignatureSize + (uint64_t)frameLength;
  uint64_t trailerOffset = attachedTrailerOffset(frameEnd);
  // Must come before the padding and the trailer are read, as it keeps both within the data.
  // Offsets here count from the block's start, hence `size - offset`.
  if (trailerOffset + attachedTrailerSize > size - offset) return "the block ends before its length trailer";
  for (uint64_t at = frameEnd; at < trailerOffset; at++) {
    if (data[offset + at] != 0) return "the padding after the zstd frame is not zero";
  }
  uint64_t trailer = readLittle(data, offset + (size_t)trailerOffset, attachedTrailerSize);
  // The trailer names its own place: one that starts 4096 bytes into the block must hold 4096.
  if (trailer != trailerOffset) {
    return "the length trailer holds " + std::to_string(trailer) + ", not its offset " + std::to_string(trailerOffset);
  }
  // Set only after every check has passed, so a rejected candidate leaves `block` untouched.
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
  // Each text must end within its capacity; the first that does not stops the reading and leaves
  // hasConstants false.
  block.hasConstants = readText(record, QUARLO_SPEC_OFFSET, QUARLO_SPEC_CAPACITY, block.spec) &&
                       readText(record, QUARLO_COMPANY_OFFSET, QUARLO_NAME_CAPACITY, block.company) &&
                       readText(record, QUARLO_PRODUCT_OFFSET, QUARLO_NAME_CAPACITY, block.product) &&
                       readText(record, QUARLO_VERSION_OFFSET, QUARLO_VERSION_CAPACITY, block.version);
  block.options = (uint32_t)readLittle(record, QUARLO_OPTIONS_OFFSET, 4);
  block.keptBuilds = (uint32_t)readLittle(record, QUARLO_KEEP_BUILDS_OFFSET, 4);
  block.streamLength = readLittle(record, QUARLO_STREAM_LENGTH_OFFSET, 8);
}

// The first place of `needle` in the bytes, found by its first byte; memmem is not everywhere.
static const unsigned char* findBytes(const unsigned char* data, size_t size, const unsigned char* needle,
                                      size_t length) {
  const unsigned char* end = data + size;
  while ((size_t)(end - data) >= length) {
    // Searches only the starts where the whole needle still fits: with 10 bytes left and 7 to
    // match, the first 4.
    const unsigned char* first = (const unsigned char*)memchr(data, needle[0], (size_t)(end - data) - length + 1);
    if (first == nullptr) return nullptr;
    if (memcmp(first, needle, length) == 0) return first;
    data = first + 1;
  }
  return nullptr;
}

bool locateAttachedData(const unsigned char* data, size_t size, AttachedBlock& block, std::string& reason) {
  reason.clear();
  size_t at = 0;
  // The size is tested first, as the subtraction would wrap for fewer than seven bytes.
  while (size >= sizeof signature && at <= size - sizeof signature) {
    const unsigned char* found = findBytes(data + at, size - at, signature, sizeof signature);
    if (found == nullptr) break;
    size_t offset = (size_t)(found - data);
    std::string problem = checkCandidate(data, size, offset, block);
    if (problem.empty()) {
      readConstants(data, block);
      return true;
    }
    // The first damaged candidate gives the reason; later ones do not replace it.
    if (reason.empty()) reason = "the attached data is damaged: " + problem;
    // Goes on one byte later, since a failed match says nothing about where the next one starts.
    at = offset + 1;
  }
  if (reason.empty()) reason = "no attached data found: not a Quarlo launcher";
  return false;
}
