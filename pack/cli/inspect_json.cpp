#include "inspect_json.h"

#include <stdio.h>

#include "../image/pe.h"
#include "../output/fail.h"
#include "../output/standard.h"
#include "../output/sha256.h"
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

// --list and --verify as one JSON document; the exit code is the text's: 2
// when a problem was found.
int inspectLauncherJson(const std::string& path, bool verify) {
  inspectedPath = path;
  inspectedCommand = verify ? "verify" : "list";
  setFailureHook(printUnreadable);
  LauncherFindings findings = judgeLauncherFile(path);
  if (!findings.located) {
    printUnreadable(findings.problems);
    setFailureHook(nullptr);
    return 2;
  }

  const AttachedBlock& block = findings.block;
  const PeImage& image = findings.image;
  JsonWriter json;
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
  for (const FoundEntry& entry : findings.entries) {
    json.beginObject();
    json.text("name", toUtf8(entry.name));
    json.number("size", entry.size);
    json.number("crc32", entry.checksum);
    json.endObject();
  }
  json.endArray();
  const StreamTotals& totals = findings.totals;
  json.beginObject("frame");
  json.null("level");  // a zstd frame does not record it
  json.number("window_log", (uint64_t)totals.windowLog);
  json.number("window_bytes", (uint64_t)1 << totals.windowLog);
  json.number("stream_bytes", totals.streamBytes);
  json.number("offset", block.offset);
  json.number("size", block.length);
  json.endObject();
  json.text("image", findings.imageKind);
  writeVerdict(json, findings.problems);
  json.beginArray("warnings");
  json.endArray();
  json.endObject();
  setFailureHook(nullptr);
  printOut("%s", json.document().c_str());
  return findings.problems.empty() ? 0 : 2;
}
