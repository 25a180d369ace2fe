#include "inspect_json.h"

#include <stdio.h>

#include "../../resources/constants_layout.h"
#include "../base/error.h"
#include "../base/sha256.h"
#include "../base/standard.h"
#include "../image/pe.h"
#include "../platform/platform.h"
#include "../platform/utf.h"
#include "../report/json.h"
#include "../report/pack_report.h"
#include "inspect.h"

static void writeVerdict(JsonWriter& json, const std::vector<std::string>& problems) {
  json.text("verdict", problems.empty() ? "ok" : "not ok");
  json.beginArray("problems");
  for (const std::string& problem : problems) json.text(nullptr, problem);
  json.endArray();
}

// A launcher that cannot be read or holds no attached data: the verdict alone.
static void printUnreadable(const char* command, const std::string& path, const std::vector<std::string>& problems) {
  JsonWriter json;
  beginJsonDocument(json, command, "");
  json.beginObject("launcher");
  json.text("path", path);
  json.endObject();
  writeVerdict(json, problems);
  json.endObject();
  printOut("%s", json.document().c_str());
  flushOut();
}

// The document so far on standard output, once enough of it is made, or all
// of it. From the first part printed on, a failure cannot print a document
// of its own.
static void printPart(JsonWriter& json, bool all, bool& printing) {
  if (!all && json.document().size() < (1u << 16)) return;
  printing = true;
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

// Every setting the text shows, each with where it came from: the looks as
// the text tells them, the rest as the launcher holds it.
static void writeSettings(JsonWriter& json, const LauncherFindings& findings) {
  const AttachedBlock& block = findings.block;
  json.beginObject("settings");
  auto held = [&](const char* key, const std::u16string& value) {
    json.beginObject(key);
    if (block.hasConstants) json.text("value", toUtf8(value));
    else json.null("value");
    json.text("from", "launcher");
    json.endObject();
  };
  held("spec", block.spec);
  if (findings.looks.empty()) {
    held("company", block.company);
    held("product", block.product);
    held("app-version", block.version);
  }
  bool others = false, othersFromProgram = true;
  for (const LauncherLook& look : findings.looks) {
    if (look.key == std::string("version-string")) {
      others = true;
      othersFromProgram = othersFromProgram && look.from == std::string("main program");
      continue;
    }
    json.beginObject(look.key);
    json.text("value", look.value);
    json.text("from", look.from);
    json.endObject();
  }
  if (!findings.looks.empty()) {
    json.beginObject("version-string");
    json.beginArray("value");
    for (const LauncherLook& look : findings.looks) {
      if (look.key == std::string("version-string")) json.text(nullptr, look.field + "=" + look.value);
    }
    json.endArray();
    json.text("from", others && othersFromProgram ? "main program" : "launcher");
    json.endObject();
  }
  if (block.hasConstants) {
    auto flag = [&](const char* key, bool on) {
      json.beginObject(key);
      json.boolean("value", on);
      json.text("from", "launcher");
      json.endObject();
    };
    flag("no-error-dialog", (block.options & QUARLO_OPTION_ERROR_DIALOG) == 0);
    flag("unpack-window", (block.options & QUARLO_OPTION_UNPACK_WINDOW) != 0);
    json.beginObject("keep-builds");
    if (block.keptBuilds == 0) json.null("value");
    else json.number("value", block.keptBuilds);
    json.text("from", "launcher");
    json.endObject();
  }
  json.endObject();
}

// Everything before the entries, which come as the judge walks them.
static void writeOpening(JsonWriter& json, const char* command, const std::string& path,
                         const LauncherFindings& findings) {
  const AttachedBlock& block = findings.block;
  const PeImage& image = findings.image;
  beginJsonDocument(json, command, findings.buildId);
  json.beginObject("launcher");
  json.text("path", path);
  json.number("size", findings.fileSize);
  json.text("sha256", sha256OfFile(path));
  if (image.valid && subsystemWord(image.subsystem) != nullptr) json.text("subsystem", subsystemWord(image.subsystem));
  else json.null("subsystem");
  json.number("certificate_bytes", image.valid ? image.certificateBytes : 0);
  if (block.hasConstants) json.number("stream_length", block.streamLength);
  else json.null("stream_length");
  json.endObject();
  writeSettings(json, findings);
  json.beginArray("entries");
}

// --list and --verify as one JSON document; the exit code is the text's: 2
// when a problem was found.
static int printInspection(const char* command, const std::string& path, bool& printing) {
  FILE* kept = openScratchFile();
  if (kept == NULL) failErrno("cannot create a temporary file");
  JsonWriter json;
  FindingsListener listener;
  listener.opened = [&](const LauncherFindings& findings) {
    if (findings.located) writeOpening(json, command, path, findings);
  };
  listener.entry = [&](const std::u16string& name, uint64_t size, uint32_t checksum) {
    json.beginObject();
    json.text("name", toUtf8(name));
    json.number("size", size);
    json.number("crc32", checksum);
    json.endObject();
    printPart(json, false, printing);
  };
  listener.problem = [&](const std::string& problem) { keepProblem(kept, problem); };
  LauncherFindings findings = judgeLauncherFile(path, listener);
  rewind(kept);
  std::string problem;
  if (!findings.located) {
    std::vector<std::string> problems;
    while (takeProblem(kept, problem)) problems.push_back(problem);
    fclose(kept);
    printing = true;
    printUnreadable(command, path, problems);
    return 2;
  }

  json.endArray();
  const StreamTotals& totals = findings.totals;
  json.beginObject("frame");
  json.null("level");  // a zstd frame does not record it
  json.number("window_log", (uint64_t)totals.windowLog);
  json.number("window_bytes", (uint64_t)1 << totals.windowLog);
  json.number("stream_bytes", totals.streamBytes);
  json.number("files", totals.entries);
  json.number("content_bytes", totals.contentBytes);
  json.number("offset", findings.block.offset);
  json.number("size", findings.block.length);
  json.endObject();
  json.text("image", findings.imageKind);
  json.text("verdict", findings.problems == 0 ? "ok" : "not ok");
  json.beginArray("problems");
  while (takeProblem(kept, problem)) {
    json.text(nullptr, problem);
    printPart(json, false, printing);
  }
  fclose(kept);
  json.endArray();
  json.beginArray("warnings");
  for (const std::string& warning : warningsSoFar()) json.text(nullptr, warning);
  json.endArray();
  json.endObject();
  printPart(json, true, printing);
  return findings.problems == 0 ? 0 : 2;
}

int inspectLauncherJson(const std::string& path, bool verify) {
  const char* command = verify ? "verify" : "list";
  bool printing = false;
  try {
    return printInspection(command, path, printing);
  } catch (const PackError& error) {
    // A launcher that cannot be read gets the verdict on standard output too,
    // unless the document is under way or standard output itself is lost.
    bool lost = error.kind == PackError::lostStandardOutput || error.kind == PackError::lostStandardError;
    if (!printing && !lost) printUnreadable(command, path, error.problems);
    throw;
  }
}
