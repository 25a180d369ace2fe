// The build id: a short name of the packed content, the same for the same
// files whatever the level, window, threads or host, different for any change
// of a name, size, checksum or byte. It is the first 10 characters of the
// base32 (RFC 4648's alphabet, in lower case) of the SHA-256 of the file
// stream, the bytes that the attached data decodes to.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "../base/sha256.h"

static const size_t buildIdLength = 10;

// The build id of the stream hashed into `streamHash` (which it finishes).
std::string buildIdOf(Sha256& streamHash);
// The build id as the launcher's constants hold it: its characters' 5-bit
// values, the first one highest (resources/constants_layout.h).
uint64_t buildIdNumber(const std::string& buildId);

// The build id of the stream that `frames` decode to: zstd frames one after
// another, up to the first bytes that do not decode, as a launcher reads them.
// `streamBytes`, when given, gets the length of that stream.
std::string buildIdOfFrames(const unsigned char* frames, size_t length, uint64_t* streamBytes = nullptr);
