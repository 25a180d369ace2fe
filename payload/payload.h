// What the launcher calls of the attached data: the signature test and the
// reader that decompresses the file stream on demand.
#pragma once

#include "../platform/win32.h"

// True only when the block starts with the signature of resources/attached_format.h.
bool checkSignature(const unsigned char* attached);
// Allocates the output buffer and the decompression context over the bytes
// after the signature; ends the run with the allocation message on failure.
void openPayloadReader(const unsigned char* attached, uint64_t length);
// Exactly `count` next bytes of the file stream, or the run ends.
void readPayload(void* destination, uint64_t count);
// Decodes the rest of the frame, so that the decoder checks its content
// checksum when it has one; ends the run with the decode message when the
// frame is damaged or cut short. The file stream is not read again.
void finishPayload();
void closePayloadReader();
