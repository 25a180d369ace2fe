#include "inspect_json.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "../image/pe.h"
#include "../output/fail.h"
#include "../output/standard.h"
#include "../output/files.h"
#include "../output/sha256.h"
#include "../platform/utf.h"
#include "../stream/build_id.h"
#include "../stream/locate.h"
#include "../stream/reader.h"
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

  MappedFile file;
  if (!mapFile(path, file)) failInput(path + ": " + strerror(errno));
  AttachedBlock block;
  std::string reason;
  if (!locateAttachedData(file.data, file.size, block, reason)) failInput(path + ": " + reason);
  PeImage image = readPeImage(file.data, file.size);

  JsonWriter json;
  writeHead(json, buildIdOfFrames(file.data + block.offset + 3, block.frameLength));
  json.beginObject("launcher");
  json.text("path", path);
  json.number("size", file.size);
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
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t size, uint32_t checksum) {
    json.beginObject();
    json.text("name", toUtf8(name));
    json.number("size", size);
    json.number("crc32", checksum);
    json.endObject();
  };
  StreamTotals totals = walkStream(file.data + block.offset + 3, block.frameLength, visitor);
  json.endArray();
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
  unmapFile(file);
  return findings.problems.empty() ? 0 : 2;
}
