#include "build_id.h"

#include <string.h>
#include <zstd.h>

#include <vector>

#include "../base/bytes.h"
#include "../base/error.h"
#include "format.h"

static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";

uint64_t buildIdNumber(const std::string& buildId) {
  uint64_t number = 0;
  for (char c : buildId) number = number << 5 | (uint64_t)(strchr(alphabet, c) - alphabet);
  return number;
}

std::string buildIdOf(Sha256& streamHash) {
  unsigned char digest[32];
  finishSha256Bytes(streamHash, digest);
  std::string id;
  // Five bits a character, from the digest's first byte and its highest bit on.
  for (size_t i = 0; i < buildIdLength; i++) {
    size_t bit = 5 * i;
    unsigned pair = (unsigned)digest[bit / 8] << 8 | digest[bit / 8 + 1];
    id.push_back(alphabet[(pair >> (11 - bit % 8)) & 31]);
  }
  return id;
}

std::string buildIdOfFrames(const unsigned char* frames, size_t length, uint64_t* streamBytes) {
  std::vector<unsigned char> decoded(128 * 1024);
  Sha256 hash;
  startSha256(hash);
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) failSystem("zstd: out of memory");
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, largestWindowLog);
  ZSTD_inBuffer input = {frames, length, 0};
  uint64_t decodedBytes = 0;
  while (true) {
    ZSTD_outBuffer out = {decoded.data(), decoded.size(), 0};
    size_t result = ZSTD_decompressStream(context, &out, &input);
    if (ZSTD_isError(result)) break;
    addSha256(hash, decoded.data(), out.pos);
    decodedBytes += out.pos;
    size_t left = input.size - input.pos;
    if (result == 0 && (left < 4 || readLittle(frames + input.pos, 0, 4) != ZSTD_MAGICNUMBER)) break;
    if (out.pos == 0 && left == 0) break;
  }
  ZSTD_freeDCtx(context);
  if (streamBytes != nullptr) *streamBytes = decodedBytes;
  return buildIdOf(hash);
}
