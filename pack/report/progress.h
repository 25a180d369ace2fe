// Progress while compressing, on standard error: a bar redrawn in place on a
// terminal, a plain line at every tenth elsewhere (asked for with --progress),
// nothing when quiet.
#pragma once

#include <stddef.h>
#include <stdint.h>

void startProgress(uint64_t total, bool quiet);
void updateProgress(uint64_t done);
void finishProgress();
// Bytes with a binary unit, e.g. "78.5 MiB".
void formatBytes(char* buffer, size_t capacity, uint64_t bytes);
