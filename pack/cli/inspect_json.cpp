#include "inspect_json.h"

#include <stdio.h>

#include "../image/pe.h"
#include "../output/fail.h"
#include "../output/standard.h"
#include "../output/sha256.h"
#include "../platform/platform.h"
#include "../platform/utf.h"
#include "inspect.h"
#include "json.h"
#include "pack_report.h"

static std::string inspectedPath;
static const char* inspectedCommand = "list";

static void writeHead(JsonWriter& json, const std::string& buildId = "") {
  beginJsonDocument(json, inspectedCommand, buildId);
}

static void writeVerdict(JsonWriter& json, const std::vector<std::string>& problems) {
  json.text("verdict", problems.empty() ? "ok" : "not ok");
  json.beginArray("problems");
  for (const std::string& problem : problems) json.text(nullptr, problem);
  json.endArray();
}

// A launcher that cannot be read or holds no attached data: the verdict alone.
static void printUnreadable(const std::vector<std::string>& problems) {
  JsonWriter json;
  writeHead(json);
  json.beginObject("launcher");
  json.text("path", inspectedPath);
  json.endObject();
  writeVerdict(json, problems);
  json.endObject();
  printOut("%s", json.document().c_str());
  flushOut();
}

// The document so far on standard output, once enough of it is made, or all
// of it. From the first part printed on, a failure cannot print a document
// of its own.
static void printPart(JsonWriter& json, bool all) {
  if (!all && json.document().size() < (1u << 16)) return;
  setFailureHook(nullptr);
  printOut("%s", json.take().c_str());
}

// The problems are found among the entries but follow them in the document:
// they wait in a scratch file, each as its length and its text.
static void keepProblem(FILE* kept, const std::string& problem) {
  uint64_t length = problem.size();
  if (fwrite(&length, sizeof length, 1, kept) != 1 || fwrite(problem.data(), 1, problem.size(), kept) != problem.size()) {
    failErrno("a temporary file: cannot write");
  }
}

static bool takeProblem(FILE* kept, std::string& problem) {
  uint64_t length = 0;
  if (fread(&length, sizeof length, 1, kept) != 1) return false;
  problem.resize((size_t)length);
  if (fread(&problem[0], 1, problem.size(), kept) != problem.size()) failErrno("a temporary file: cannot read");
  return true;
}

// Everything before the entries, which come as the judge walks them.
static void writeOpening(JsonWriter& json, const std::string& path, const LauncherFindings& findings) {
  const AttachedBlock& block = findings.block;
  const PeImage& image = findings.image;
  writeHead(json, findings.buildId);
  json.beginObject("launcher");
  json.text("path", path);
  json.number("size", findings.fileSize);
  json.text("sha256", sha256OfFile(path));
  if (image.valid) json.text("subsystem", subsystemName(image.subsystem));
  else json.null("subsystem");
  json.number("certificate_bytes", image.valid ? image.certificateBytes : 0);
  json.endObject();
  json.beginObject("settings");
  const std::pair<const char*, const std::u16string*> constants[] = {
      {"spec", &block.spec}, {"company", &block.company}, {"product", &block.product}, {"app-version", &block.version}};
  for (const auto& [key, value] : constants) {
    json.beginObject(key);
    if (block.hasConstants) json.text("value", toUtf8(*value));
    else json.null("value");
    json.text("from", "launcher");
    json.endObject();
  }
  json.endObject();
  json.beginArray("entries");
}

// --list and --verify as one JSON document; the exit code is the text's: 2
// when a problem was found.
int inspectLauncherJson(const std::string& path, bool verify) {
  inspectedPath = path;
  inspectedCommand = verify ? "verify" : "list";
  setFailureHook(printUnreadable);
  FILE* kept = openScratchFile();
  if (kept == NULL) failErrno("cannot create a temporary file");
  JsonWriter json;
  FindingsListener listener;
  listener.opened = [&](const LauncherFindings& findings) {
    if (findings.located) writeOpening(json, path, findings);
  };
  listener.entry = [&](const std::u16string& name, uint64_t size, uint32_t checksum) {
    json.beginObject();
    json.text("name", toUtf8(name));
    json.number("size", size);
    json.number("crc32", checksum);
    json.endObject();
    printPart(json, false);
  };
  listener.problem = [&](const std::string& problem) { keepProblem(kept, problem); };
  LauncherFindings findings = judgeLauncherFile(path, listener);
  rewind(kept);
  std::string problem;
  if (!findings.located) {
    std::vector<std::string> problems;
    while (takeProblem(kept, problem)) problems.push_back(problem);
    fclose(kept);
    printUnreadable(problems);
    setFailureHook(nullptr);
    return 2;
  }

  json.endArray();
  const StreamTotals& totals = findings.totals;
  json.beginObject("frame");
  json.null("level");  // a zstd frame does not record it
  json.number("window_log", (uint64_t)totals.windowLog);
  json.number("window_bytes", (uint64_t)1 << totals.windowLog);
  json.number("stream_bytes", totals.streamBytes);
  json.number("offset", findings.block.offset);
  json.number("size", findings.block.length);
  json.endObject();
  json.text("image", findings.imageKind);
  json.text("verdict", findings.problems == 0 ? "ok" : "not ok");
  json.beginArray("problems");
  while (takeProblem(kept, problem)) {
    json.text(nullptr, problem);
    printPart(json, false);
  }
  fclose(kept);
  json.endArray();
  json.beginArray("warnings");
  for (const std::string& warning : warningsSoFar()) json.text(nullptr, warning);
  json.endArray();
  json.endObject();
  setFailureHook(nullptr);
  printPart(json, true);
  return findings.problems == 0 ? 0 : 2;
}
