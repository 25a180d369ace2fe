#include "reader.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // frame progression and frame header
#include <zstd.h>

#include "../base/bytes.h"
#include "../base/error.h"
#include "../platform/utf.h"
#include "format.h"

namespace {
// One walk's decoder: the zstd context and the decoded bytes not yet taken.
struct Decoder {
  ZSTD_DCtx* context = nullptr;
  ZSTD_inBuffer input = {nullptr, 0, 0};
  bool frameDone = false;
  std::vector<unsigned char> output = std::vector<unsigned char>(128 * 1024);
  size_t position = 0;  // next unread byte of `output`
  size_t filled = 0;
  uint64_t produced = 0;
  // Decodes as a launcher does: on over the end of a frame into the next, and
  // checksums are not compared.
  bool lenient = false;
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  ~Decoder() { ZSTD_freeDCtx(context); }  // also when damage or a failure ends the walk
};
// Damage that ends the walk.
struct StreamStop {
  std::string problem;
};
}  // namespace

// Damage ends the walk, which tells it in the totals.
[[noreturn]] static void failDamaged(const std::string& problem) { throw StreamStop{problem}; }

// Refills `output`; false at the end of the frame.
static bool refill(Decoder& decoder) {
  decoder.position = 0;
  decoder.filled = 0;
  while (decoder.filled == 0) {
    if (decoder.frameDone) return false;
    ZSTD_outBuffer out = {decoder.output.data(), decoder.output.size(), 0};
    size_t result = ZSTD_decompressStream(decoder.context, &out, &decoder.input);
    if (ZSTD_isError(result)) failDamaged(std::string("zstd: ") + ZSTD_getErrorName(result));
    decoder.filled = out.pos;
    decoder.produced += out.pos;
    if (result == 0 && !(decoder.lenient && decoder.input.pos < decoder.input.size)) decoder.frameDone = true;
    else if (out.pos == 0 && decoder.input.pos == decoder.input.size) failDamaged("the zstd frame is cut short");
  }
  return true;
}

// Up to `length` bytes at `*bytes`; 0 only at the end of the stream.
static size_t take(Decoder& decoder, const unsigned char** bytes, size_t length) {
  if (decoder.position == decoder.filled && !refill(decoder)) return 0;
  size_t available = decoder.filled - decoder.position;
  size_t count = length < available ? length : available;
  *bytes = decoder.output.data() + decoder.position;
  decoder.position += count;
  return count;
}

static void readExact(Decoder& decoder, unsigned char* into, size_t length, const std::string& where) {
  while (length > 0) {
    const unsigned char* bytes = nullptr;
    size_t got = take(decoder, &bytes, length);
    if (got == 0) failDamaged("the stream ends inside " + where);
    for (size_t i = 0; i < got; i++) *into++ = bytes[i];
    length -= got;
  }
}

static uint64_t readNumber(Decoder& decoder, int width, const std::string& where) {
  unsigned char bytes[8];
  readExact(decoder, bytes, (size_t)width, where);
  return readLittle(bytes, 0, width);
}

std::string entryLabel(uint64_t index, const std::u16string& name) {
  return "entry " + std::to_string(index + 1) + " (" + describeBytes(toUtf8(name)) + ")";
}

static void checkFrameHeader(const unsigned char* frame, size_t frameLength, StreamTotals& totals) {
  ZSTD_frameHeader header;
  size_t headerResult = ZSTD_getFrameHeader(&header, frame, frameLength);
  if (ZSTD_isError(headerResult) || headerResult != 0) failDamaged("the zstd frame header is unreadable");
  if (header.frameType != ZSTD_frame) failDamaged("a skippable frame instead of the file stream");
  if (header.dictID != 0) failDamaged("the zstd frame asks for a dictionary");
  if (header.windowSize > ((uint64_t)1 << largestWindowLog)) {
    failDamaged("the zstd window is " + std::to_string(header.windowSize) + " bytes, above 2^" +
                std::to_string(largestWindowLog));
  }
  int log = 0;
  while (((uint64_t)1 << log) < header.windowSize) log++;
  totals.windowLog = log;
}

// Fills `totals` as it goes, so that damage leaves them counting what came before it.
static void walkFrames(Decoder& decoder, const unsigned char* frame, size_t frameLength, const StreamVisitor& visitor,
                       StreamTotals& totals) {
  if (!decoder.lenient) checkFrameHeader(frame, frameLength, totals);
  decoder.context = ZSTD_createDCtx();
  if (decoder.context == nullptr) failSystem("zstd: out of memory");
  ZSTD_DCtx_setParameter(decoder.context, ZSTD_d_windowLogMax, largestWindowLog);
  decoder.input = {frame, frameLength, 0};

  while (true) {
    std::u16string name;
    std::string where = "the name of entry " + std::to_string(totals.entries + 1);
    while (true) {
      char16_t unit = (char16_t)readNumber(decoder, 2, where);
      if (unit == 0) break;
      if (name.size() == longestEntryName) {
        failDamaged(where + ": longer than " + std::to_string(longestEntryName) + " UTF-16 units");
      }
      name.push_back(unit);
    }
    if (name.empty()) break;  // the terminator
    std::string entry = entryLabel(totals.entries, name);
    uint64_t size = readNumber(decoder, entrySizeBytes, entry);
    uint32_t checksum = (uint32_t)readNumber(decoder, entryChecksumBytes, entry);
    if (checksum == 0 && !decoder.lenient && visitor.problem) {
      visitor.problem(entry + ": the checksum is 0, which the format never holds");
    }
    if (visitor.beginEntry) visitor.beginEntry(name, size, checksum);
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t left = size;
    while (left > 0) {
      const unsigned char* bytes = nullptr;
      size_t got = take(decoder, &bytes, left < (1u << 30) ? (size_t)left : (1u << 30));
      if (got == 0) failDamaged("the stream ends inside the content of " + entry);
      crc = crc32(crc, bytes, (uInt)got);
      if (visitor.content) visitor.content(bytes, got);
      left -= got;
    }
    uint32_t actual = streamChecksum((uint32_t)crc);
    if (actual != checksum && checksum != 0 && !decoder.lenient && visitor.problem) {
      char text[64];
      snprintf(text, sizeof text, ": the checksum is %08x but the content gives %08x", checksum, actual);
      visitor.problem(entry + text);
    }
    if (visitor.endEntry) visitor.endEntry();
    totals.entries++;
    totals.contentBytes += size;
  }
  const unsigned char* extra = nullptr;
  if (take(decoder, &extra, 1) != 0) failDamaged("bytes follow the stream's terminator");
  totals.streamBytes = decoder.produced;
}

StreamTotals walkStream(const unsigned char* frame, size_t frameLength, const StreamVisitor& visitor) {
  Decoder decoder;
  StreamTotals totals;
  try {
    walkFrames(decoder, frame, frameLength, visitor, totals);
  } catch (const StreamStop& stop) {
    totals.damage = stop.problem;
    // Counts bytes decompressed, not bytes parsed, so it can include some still waiting in the
    // buffer.
    totals.streamBytes = decoder.produced;
  }
  return totals;
}

std::vector<std::u16string> reachableNames(const unsigned char* block, size_t length) {
  std::vector<std::u16string> names;
  if (!hasAttachedSignature(block, length)) return names;
  Decoder decoder;
  decoder.lenient = true;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) { names.push_back(name); };
  try {
    StreamTotals totals;
    walkFrames(decoder, block + attachedSignatureSize, length - attachedSignatureSize, visitor, totals);
  } catch (const StreamStop&) {
  }
  return names;
}
