#include <stdlib.h>
#include <string.h>
#include <zstd.h>  // ZSTD_createDCtx, ZSTD_decompressStream, ZSTD_isError, ZSTD_freeDCtx

#include "../core/fatal.h"
#include "../resources/attached_format.h"
#include "payload.h"
#include "unpack_window.h"

static const size_t outputBufferSize = 131072;

static ZSTD_DCtx* context;
static ZSTD_inBuffer input;
// Between decoder calls `size` is the fill and `pos` the read position.
static ZSTD_outBuffer output;
// The last decoder result: 0 once the frame is whole, its checksum checked.
static size_t frameLeft;

void openPayloadReader(const unsigned char* attached, uint64_t length) {
  void* buffer = malloc(outputBufferSize);
  if (buffer == NULL) fatalError("Error, couldn't allocate memory.");
  context = ZSTD_createDCtx();
  if (context == NULL) fatalError("Error, couldn't allocate memory.");
  input.src = attached + attachedSignatureSize;
  input.size = (size_t)(length - attachedSignatureSize);
  input.pos = 0;
  output.dst = buffer;
  output.size = 0;
  output.pos = 0;
  frameLeft = 1;
}

void readPayload(void* destination, uint64_t count) {
  streamBytesRead = streamBytesRead + count;  // the unpack window's bar
  unsigned char* to = (unsigned char*)destination;
  // Set when the last decoder call of this read filled the buffer to its end:
  // the decoder may then hold more output although all input is consumed.
  bool filled = false;
  while (count > 0) {
    size_t available = output.size - output.pos;
    if (available > 0) {
      size_t take = count < available ? (size_t)count : available;
      memcpy(to, (unsigned char*)output.dst + output.pos, take);
      output.pos += take;
      to += take;
      count -= take;
    } else if (input.pos < input.size || filled) {
      output.size = outputBufferSize;
      output.pos = 0;
      size_t result = ZSTD_decompressStream(context, &output, &input);
      filled = output.pos == outputBufferSize;
      if (ZSTD_isError(result)) fatalError("Error, couldn't decode attached data.");
      frameLeft = result;
      output.size = output.pos;
      output.pos = 0;
    } else {
      fatalError("Error, couldn't decode attached data.");
    }
  }
}

void finishPayload() {
  // What follows the terminator within the frame is decoded and dropped.
  while (frameLeft != 0) {
    size_t before = input.pos;
    output.size = outputBufferSize;
    output.pos = 0;
    frameLeft = ZSTD_decompressStream(context, &output, &input);
    bool progressed = input.pos != before || output.pos != 0;
    output.size = 0;
    output.pos = 0;
    if (ZSTD_isError(frameLeft) || !progressed) fatalError("Error, couldn't decode attached data.");
  }
}

void closePayloadReader() {
  ZSTD_freeDCtx(context);
  context = NULL;
  free(output.dst);
  output.dst = NULL;
  output.size = 0;
  output.pos = 0;
}
