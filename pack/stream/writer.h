// Writing the attached data (stream/format.h): the signature, one zstd frame
// holding the file stream, the padding and the trailer.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "../output/block_output.h"
#include "format.h"

// The defaults of --level and --window-log. 2^24: measured on an 84 MB
// application, 0.8 % more data than 2^27 for 68 MiB less memory at every start.
static const int defaultLevel = 19;
static const int defaultWindowLog = 24;

// How the writer reports its progress; the command line draws it. Calls left
// empty are skipped.
struct ProgressCalls {
  void (*start)(uint64_t streamBytes, bool quiet) = nullptr;
  void (*update)(uint64_t consumed) = nullptr;  // the stream bytes taken in so far
  void (*finish)() = nullptr;
};

struct CompressSettings {
  int level = defaultLevel;
  int windowLog = defaultWindowLog;  // the largest window; a smaller stream gets a smaller one
  int threads = 1;                   // zstd workers, at least 1 so the bytes never depend on it
  bool quiet = false;                // no progress drawn
  ProgressCalls progress;
};

struct CompressResult {
  uint64_t streamBytes = 0;
  uint64_t blockBytes = 0;  // the whole attached data
  int windowLog = 0;        // the window the frame declares
  std::string buildId;      // stream/build_id.h
};

// The most bytes the attached data of a stream of `streamBytes` can take: the
// signature, the frame at its zstd bound, the padding and the trailer.
uint64_t attachedDataBound(uint64_t streamBytes);

// The window log used for a stream of `streamBytes`: the smallest power of two
// holding the stream (at least 2^10), capped at `windowLog`.
int effectiveWindowLog(uint64_t streamBytes, int windowLog);
// The zstd job size for a frame of window 2^windowLog: chosen from the window
// alone, never from the thread count, so that every thread count gives the
// same bytes.
uint64_t jobSizeFor(int windowLog);

// Compresses the stream of `entries` (checksums computed) into `output`,
// which holds nothing yet.
CompressResult writeAttachedData(const std::vector<Entry>& entries, const CompressSettings& settings,
                                 BlockOutput& output);
// The same into one file.
CompressResult writeAttachedData(const std::vector<Entry>& entries, const CompressSettings& settings, FILE* output,
                                 const char* outputName);
