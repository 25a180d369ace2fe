#include "writer.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // frame progression and frame header
#include <zstd.h>

#include <string>
#include <vector>

#include "../base/bytes.h"
#include "../base/error.h"
#include "../output/temporary.h"
#include "../platform/platform.h"
#include "build_id.h"

static const size_t stageCapacity = 128 * 1024;
static const size_t compressedCapacity = 128 * 1024;

namespace {
// One attached block being written: the compressor, the stream bytes staged
// for it and its output.
struct Sink {
  ZSTD_CCtx* context = nullptr;
  BlockOutput* output = nullptr;
  bool workersStarted = false;
  void (*progress)(uint64_t consumed) = nullptr;
  Sha256 streamHash;  // of every stream byte, for the build id
  std::vector<unsigned char> stage = std::vector<unsigned char>(stageCapacity);
  size_t staged = 0;
  std::vector<unsigned char> compressed = std::vector<unsigned char>(compressedCapacity);
  Sink() = default;
  Sink(const Sink&) = delete;
  ~Sink() { ZSTD_freeCCtx(context); }  // also when a failure is thrown through the writer
};
}  // namespace

int effectiveWindowLog(uint64_t streamBytes, int windowLog) {
  int log = 10;
  while (log < windowLog && ((uint64_t)1 << log) < streamBytes) log++;
  return log;
}

// Twice the window, at least 1 MiB: each job then holds as much data as the
// history it starts with, so cutting the stream into jobs costs almost nothing.
uint64_t jobSizeFor(int windowLog) {
  int log = windowLog + 1 < 20 ? 20 : windowLog + 1;
  return (uint64_t)1 << log;
}

uint64_t attachedDataBound(uint64_t streamBytes) {
  return attachedSignatureSize + (uint64_t)ZSTD_compressBound((size_t)streamBytes) + attachedAlignment - 1 +
         attachedTrailerSize;
}

static void writeOut(Sink& sink, const void* bytes, size_t length) { writeBlockBytes(*sink.output, bytes, length); }

static void failZstd(size_t code, const char* step) {
  failSystem(std::string("zstd: ") + step + ": " + ZSTD_getErrorName(code));
}

static void reportProgress(Sink& sink) {
  if (sink.progress == nullptr) return;
  ZSTD_frameProgression progression = ZSTD_getFrameProgression(sink.context);
  sink.progress(progression.consumed);
}

// Hands the staged bytes to the compressor. Always ZSTD_e_continue, so the
// frame never learns its content size and jobs are cut at the same places.
static void flushStage(Sink& sink) {
  addSha256(sink.streamHash, sink.stage.data(), sink.staged);
  ZSTD_inBuffer input = {sink.stage.data(), sink.staged, 0};
  while (input.pos < input.size) {
    ZSTD_outBuffer out = {sink.compressed.data(), sink.compressed.size(), 0};
    // zstd starts its workers at the first call; they inherit the blocked
    // signals, which leaves the cleanup to the main thread.
    if (!sink.workersStarted) blockCleanupSignals(true);
    size_t result = ZSTD_compressStream2(sink.context, &out, &input, ZSTD_e_continue);
    if (!sink.workersStarted) blockCleanupSignals(false), sink.workersStarted = true;
    if (ZSTD_isError(result)) failZstd(result, "compressing");
    writeOut(sink, sink.compressed.data(), out.pos);
    reportProgress(sink);
  }
  sink.staged = 0;
}

static void stageBytes(Sink& sink, const void* bytes, size_t length) {
  const unsigned char* from = (const unsigned char*)bytes;
  while (length > 0) {
    size_t room = stageCapacity - sink.staged;
    size_t take = length < room ? length : room;
    memcpy(sink.stage.data() + sink.staged, from, take);
    sink.staged += take;
    from += take;
    length -= take;
    if (sink.staged == stageCapacity) flushStage(sink);
  }
}

static void stageLittleEndian(Sink& sink, uint64_t value, int bytes) {
  unsigned char encoded[8];
  putLittle(encoded, 0, value, bytes);
  stageBytes(sink, encoded, (size_t)bytes);
}

static void stageEntry(Sink& sink, const Entry& entry) {
  for (char16_t unit : entry.name) stageLittleEndian(sink, unit, 2);
  stageLittleEndian(sink, 0, 2);
  stageLittleEndian(sink, entry.size, entrySizeBytes);
  stageLittleEndian(sink, entry.checksum, entryChecksumBytes);

  FILE* file = openFile(entry.diskPath, openRead);
  if (file == NULL) failInput(entry.shownPath + ": cannot read the file: " + strerror(errno));
  uLong crc = crc32(0, Z_NULL, 0);
  uint64_t left = entry.size;
  while (true) {
    // Reads straight into the stage; one byte more than expected shows growth.
    size_t want = stageCapacity - sink.staged;
    size_t got = fread(sink.stage.data() + sink.staged, 1, want, file);
    if (got == 0 && ferror(file)) failInput(entry.shownPath + ": cannot read the file: " + strerror(errno));
    if (got == 0) break;
    if ((uint64_t)got > left) failInput(entry.shownPath + ": the file changed while it was packed");
    crc = crc32(crc, sink.stage.data() + sink.staged, (uInt)got);
    sink.staged += (size_t)got;
    left -= (uint64_t)got;
    if (sink.staged == stageCapacity) flushStage(sink);
  }
  fclose(file);
  if (left != 0 || streamChecksum((uint32_t)crc) != entry.checksum) {
    failInput(entry.shownPath + ": the file changed while it was packed");
  }
}

static void setParameter(ZSTD_CCtx* context, ZSTD_cParameter parameter, int value, const char* name) {
  size_t result = ZSTD_CCtx_setParameter(context, parameter, value);
  if (ZSTD_isError(result)) failZstd(result, name);
}

CompressResult writeAttachedData(const std::vector<Entry>& entries, const CompressSettings& settings,
                                 BlockOutput& output) {
  CompressResult result;
  result.streamBytes = streamLength(entries);
  result.windowLog = effectiveWindowLog(result.streamBytes, settings.windowLog);

  Sink sink;
  sink.output = &output;
  startSha256(sink.streamHash);
  sink.context = ZSTD_createCCtx();
  if (sink.context == nullptr) failSystem("zstd: out of memory");
  setParameter(sink.context, ZSTD_c_compressionLevel, settings.level, "level");
  setParameter(sink.context, ZSTD_c_windowLog, result.windowLog, "window log");
  setParameter(sink.context, ZSTD_c_contentSizeFlag, 0, "content size flag");
  // The content checksum lets the launcher tell damaged data from good before
  // it starts anything; its decoder accepts frames with and without one.
  setParameter(sink.context, ZSTD_c_checksumFlag, 1, "checksum flag");
  setParameter(sink.context, ZSTD_c_dictIDFlag, 0, "dictionary id flag");
  setParameter(sink.context, ZSTD_c_nbWorkers, settings.threads < 1 ? 1 : settings.threads, "workers");
  setParameter(sink.context, ZSTD_c_jobSize, (int)jobSizeFor(result.windowLog), "job size");
  // Each job starts with the whole window before it as history, so a match
  // can reach as far back as in one job.
  setParameter(sink.context, ZSTD_c_overlapLog, 9, "overlap");
  // Long-distance matching finds the repeats between libraries a window
  // apart; on a corpus of DLLs it makes the frame smaller and packing faster.
  setParameter(sink.context, ZSTD_c_enableLongDistanceMatching, ZSTD_ps_enable, "long matching");

  writeOut(sink, attachedSignature, attachedSignatureSize);
  sink.progress = settings.progress.update;
  if (settings.progress.start) settings.progress.start(result.streamBytes, settings.quiet);
  for (const Entry& entry : entries) stageEntry(sink, entry);
  stageLittleEndian(sink, 0, 2);
  flushStage(sink);

  ZSTD_inBuffer none = {nullptr, 0, 0};
  while (true) {
    ZSTD_outBuffer out = {sink.compressed.data(), sink.compressed.size(), 0};
    size_t left = ZSTD_compressStream2(sink.context, &out, &none, ZSTD_e_end);
    if (ZSTD_isError(left)) failZstd(left, "finishing");
    writeOut(sink, sink.compressed.data(), out.pos);
    reportProgress(sink);
    if (left == 0) break;
  }
  if (settings.progress.finish) settings.progress.finish();
  result.buildId = buildIdOf(sink.streamHash);

  static const unsigned char zeros[attachedAlignment] = {0};
  uint64_t trailerOffset = attachedTrailerOffset(output.written);
  writeOut(sink, zeros, (size_t)(trailerOffset - output.written));
  unsigned char trailer[attachedTrailerSize];
  putLittle(trailer, 0, trailerOffset, attachedTrailerSize);
  writeOut(sink, trailer, attachedTrailerSize);
  result.blockBytes = output.written;
  return result;
}

CompressResult writeAttachedData(const std::vector<Entry>& entries, const CompressSettings& settings, FILE* output,
                                 const char* outputName) {
  BlockOutput block;
  block.files[0] = output;
  block.names[0] = outputName;
  return writeAttachedData(entries, settings, block);
}
