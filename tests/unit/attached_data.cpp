/*
 * Builds attached data in layers, each a plain string, so that tests can alter the bytes between
 * two steps. fileStream lays out the entries, compressFrame packs them into a zstd frame, and
 * signedFrame puts the signature in front. attachedBlock does that last step itself, then adds
 * padding and the size, so it takes an unsigned frame.
 */
#include "attached_data.h"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

std::string littleEndian(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; i++) out.push_back((char)(value >> (8 * i)));
  return out;
}

// Four bytes after "quarlo" chosen to bring the CRC-32 to 0.
const std::string zeroChecksumContent("quarlo\xdf\x6e\xfd\xed", 10);

// A CRC-32 of 0 is stored as 1; empty content is one such case.
uint32_t entryChecksum(const std::string& content) {
  uint32_t c = (uint32_t)crc32(0, (const Bytef*)content.data(), (uInt)content.size());
  return c == 0 ? 1 : c;
}

// Leaving out the closing zero unit lets a second frame continue the entries.
std::string fileStream(const std::vector<StreamEntry>& entries, bool terminated) {
  std::string out;
  for (const StreamEntry& entry : entries) {
    for (char16_t unit : entry.name) out += littleEndian(unit, 2);
    out += littleEndian(0, 2) + littleEndian(entry.content.size(), 8);
    out += littleEndian(entry.overrideChecksum ? entry.checksum : entryChecksum(entry.content), 4);
    out += entry.content;
  }
  return terminated ? out + littleEndian(0, 2) : out;
}

std::string compressFrame(const std::string& stream, int windowLog, int level, bool checksum) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  // Room for the whole frame, so one ZSTD_e_end call must finish it; anything left counts as
  // failure.
  std::string out(ZSTD_compressBound(stream.size()) + 1024, '\0');
  ZSTD_inBuffer in = {stream.data(), stream.size(), 0};
  ZSTD_outBuffer to = {&out[0], out.size(), 0};
  size_t left = ZSTD_compressStream2(context, &to, &in, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(left) || left != 0) throw std::runtime_error("compression failed");
  out.resize(to.pos);
  return out;
}

std::string signedFrame(const std::string& frame) { return "ZUQ" + frame; }

std::string attachedBlock(const std::string& frame) {
  std::string out = signedFrame(frame);
  // The outer remainder keeps an aligned block unpadded: 13 bytes gain 3, 16 gain none.
  out.append((8 - out.size() % 8) % 8, '\0');
  // The stored size covers signature, frame and padding, but not its own 8 bytes.
  return out + littleEndian(out.size(), 8);
}
