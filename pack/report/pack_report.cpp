#include "pack_report.h"

#include <stdio.h>

#include "../base/error.h"
#include "../base/standard.h"
#include "../base/tool_version.h"
#include "../image/pe.h"
#include "../platform/utf.h"
#include "json.h"
#include "progress.h"
#include "settings_report.h"

namespace {
struct PatternTotal {
  uint64_t files = 0, bytes = 0;
};
}  // namespace

static std::vector<PatternTotal> totalsByPattern(const Options& options, const Collection& collection) {
  std::vector<PatternTotal> totals(options.patterns.size());
  for (const LeftOut& leftOut : collection.leftOut) {
    totals[leftOut.pattern].files += leftOut.files;
    totals[leftOut.pattern].bytes += leftOut.bytes;
  }
  return totals;
}

void printLeftOut(const Options& options, const Collection& collection) {
  if (collection.leftOut.empty()) return;
  uint64_t files = 0, bytes = 0;
  size_t patterns = 0;
  for (const PatternTotal& total : totalsByPattern(options, collection)) {
    files += total.files, bytes += total.bytes;
    if (total.files > 0) patterns++;
  }
  char text[32];
  formatBytes(text, sizeof text, bytes);
  printOut("left out       %llu file%s, %s (%llu bytes), by %zu pattern%s\n", (unsigned long long)files,
         files == 1 ? "" : "s", text, (unsigned long long)bytes, patterns, patterns == 1 ? "" : "s");
}

void beginJsonDocument(JsonWriter& json, const char* command, const std::string& buildId) {
  json.beginObject();
  json.number("schema", jsonSchema);
  json.text("command", command);
  json.beginObject("tool");
  json.text("name", "quarlo-pack");
  json.text("version", toolVersion);
  json.endObject();
  if (buildId.empty()) json.null("build_id");
  else json.text("build_id", buildId);
}

static void writeHead(JsonWriter& json, const Options& options, const char* command, const SettingsReport* report,
                      const std::string& buildId = "") {
  beginJsonDocument(json, command, buildId);
  json.beginObject("settings");
  for (const Setting& setting : effectiveSettings(options, report)) {
    json.beginObject(setting.key.c_str());
    if (setting.unset && (setting.type != Setting::text || setting.value.empty())) json.null("value");
    else if (setting.type == Setting::text) json.text("value", setting.value);
    else if (setting.type == Setting::number) json.number("value", std::stoull(setting.value));
    else if (setting.type == Setting::flag) json.boolean("value", setting.on);
    else {
      json.beginArray("value");
      for (const std::string& item : setting.items) json.text(nullptr, item);
      json.endArray();
    }
    json.text("from", originName(setting.origin));
    json.endObject();
  }
  json.endObject();
}

static void writeEntries(JsonWriter& json, const Collection& collection, bool withChecksums) {
  json.beginArray("entries");
  for (const Entry& entry : collection.entries) {
    json.beginObject();
    json.text("name", toUtf8(entry.name));
    json.number("size", entry.size);
    if (withChecksums) json.number("crc32", entry.checksum);
    json.endObject();
  }
  json.endArray();
}

static void writeLeftOut(JsonWriter& json, const Options& options, const Collection& collection) {
  std::vector<PatternTotal> totals = totalsByPattern(options, collection);
  uint64_t files = 0, bytes = 0;
  for (const PatternTotal& total : totals) files += total.files, bytes += total.bytes;
  json.beginObject("left_out");
  json.number("files", files);
  json.number("bytes", bytes);
  json.beginArray("patterns");
  for (size_t i = 0; i < totals.size(); i++) {
    json.beginObject();
    json.text("pattern", options.patterns[i].text);
    json.number("files", totals[i].files);
    json.number("bytes", totals[i].bytes);
    json.endObject();
  }
  json.endArray();
  json.beginArray("names");
  for (const LeftOut& leftOut : collection.leftOut) {
    json.beginObject();
    json.text("name", leftOut.name);
    json.text("pattern", options.patterns[leftOut.pattern].text);
    json.number("files", leftOut.files);
    json.number("bytes", leftOut.bytes);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

static void writeWarnings(JsonWriter& json) {
  json.beginArray("warnings");
  for (const std::string& warning : warningsSoFar()) json.text(nullptr, warning);
  json.endArray();
}

void printDryRun(const Options& options, const Collection& collection, const SettingsReport* report) {
  if (options.json) {
    JsonWriter json;
    writeHead(json, options, "dry-run", report);
    writeEntries(json, collection, true);
    writeLeftOut(json, options, collection);
    writeWarnings(json);
    json.endObject();
    printOut("%s", json.document().c_str());
    return;
  }
  uint64_t bytes = 0;
  printOut("would pack %zu files:\n", collection.entries.size());
  for (const Entry& entry : collection.entries) {
    printOut("  %12llu  %s\n", (unsigned long long)entry.size, toUtf8(entry.name).c_str());
    bytes += entry.size;
  }
  char text[32];
  formatBytes(text, sizeof text, bytes);
  printOut("  %s (%llu bytes) in all\n", text, (unsigned long long)bytes);
  std::vector<PatternTotal> totals = totalsByPattern(options, collection);
  if (!collection.leftOut.empty()) {
    printOut("left out by the patterns:\n");
    for (const LeftOut& leftOut : collection.leftOut) {
      printOut("  %12llu  %s  (%s%s)\n", (unsigned long long)leftOut.bytes, leftOut.name.c_str(),
             options.patterns[leftOut.pattern].text.c_str(),
             leftOut.files == 1 ? "" : (", " + std::to_string(leftOut.files) + " files").c_str());
    }
  }
  for (size_t i = 0; i < totals.size(); i++) {
    formatBytes(text, sizeof text, totals[i].bytes);
    printOut("pattern %-24s left out %llu file%s, %s\n", options.patterns[i].text.c_str(),
           (unsigned long long)totals[i].files, totals[i].files == 1 ? "" : "s", text);
  }
  printOut("nothing written (--dry-run)\n");
}

void printPackJson(const Options& options, const PackFacts& facts) {
  JsonWriter json;
  writeHead(json, options, "pack", facts.report, facts.result.buildId);
  if (facts.collection != nullptr) {
    writeEntries(json, *facts.collection, true);
    writeLeftOut(json, options, *facts.collection);
  } else {
    json.text("attached_data_file", options.attachedDataFile);
  }
  json.beginObject("frame");
  if (facts.collection != nullptr) {
    json.number("level", (uint64_t)options.level);
    json.number("window_log", (uint64_t)facts.result.windowLog);
    json.number("window_bytes", (uint64_t)1 << facts.result.windowLog);
    json.number("stream_bytes", facts.result.streamBytes);
  }
  json.number("size", facts.result.blockBytes);
  json.endObject();
  if (options.output.empty()) {
    json.null("output");
  } else {
    json.beginObject("output");
    json.text("path", options.output);
    json.number("size", facts.outputBytes);
    json.text("sha256", facts.outputSha256);
    json.text("subsystem", subsystemWord(facts.console ? 3 : 2));
    json.text("subsystem_reason", facts.subsystemReason);
    json.endObject();
  }
  if (options.emitAttachedData.empty()) json.null("attached_data_written");
  else json.text("attached_data_written", options.emitAttachedData);
  writeWarnings(json);
  json.endObject();
  printOut("%s", json.document().c_str());
}
