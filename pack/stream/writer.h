// Writing the attached data: "ZUQ", one zstd frame holding the file stream,
// zero padding up to a multiple of 8, and the u64 LE trailer holding its own
// offset.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "../tree/walk.h"

struct CompressSettings {
  int level = 19;
  int windowLog = 27;  // the largest window; a smaller stream gets a smaller one
  int threads = 1;     // zstd workers, at least 1 so the bytes never depend on it
  bool quiet = false;
};

struct CompressResult {
  uint64_t streamBytes = 0;
  uint64_t blockBytes = 0;  // the whole attached data
  int windowLog = 0;        // the window the frame declares
};

// The window log used for a stream of `streamBytes`: the smallest power of two
// holding the stream (at least 2^10), capped at `windowLog`.
int effectiveWindowLog(uint64_t streamBytes, int windowLog);
// The zstd job size for a frame of window 2^windowLog: chosen from the window
// alone, never from the thread count, so that every thread count gives the
// same bytes.
uint64_t jobSizeFor(int windowLog);

// Compresses the stream of `entries` (checksums computed) into `output`.
CompressResult writeAttachedData(const std::vector<Entry>& entries, const CompressSettings& settings,
                                 FILE* output, const char* outputName);
