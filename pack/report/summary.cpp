#include "summary.h"

#include <stdio.h>

#include <utility>
#include <vector>

#include "../base/sha256.h"
#include "../base/standard.h"
#include "pack_report.h"
#include "progress.h"

// "company        "Vantrel, LLC", from --company": the value and where it came from.
static void printField(const FieldReport& field) {
  std::string value = field.value;
  if (field.field != "icon" && field.field != "version") {
    value = value.empty() ? "(none)" : "\"" + value + "\"";
  }
  std::string origin;
  switch (field.origin) {
    case fromOption:
      origin = std::string("from ") + field.option;
      break;
    case fromProgram:
      origin = "from the main program";
      break;
    case asProduct:
      origin = "as the product";
      break;
    case asFileVersion:
      origin = "as the file version";
      break;
    case fromDefault:
      origin = std::string("the built-in default (") + field.option + " sets it)";
      break;
  }
  printOut("%-14s %s, %s\n", field.field.c_str(), value.c_str(), origin.c_str());
}

// Each reason for a fallback to the built-in default once, with its fields.
static void printDefaults(const SettingsReport& report) {
  std::vector<std::pair<std::string, std::string>> reasons;
  for (const FieldReport& field : report.fields) {
    if (field.origin != fromDefault) continue;
    size_t i = 0;
    while (i < reasons.size() && reasons[i].first != field.why) i++;
    if (i == reasons.size()) reasons.push_back({field.why, ""});
    reasons[i].second += (reasons[i].second.empty() ? "" : ", ") + field.field;
  }
  for (size_t i = 0; i < reasons.size(); i++) {
    printOut("%-14s %s (%s)\n", i == 0 ? "defaults" : "", reasons[i].first.c_str(), reasons[i].second.c_str());
  }
}

static void printLooks(const SettingsReport& report) {
  for (const FieldReport& field : report.fields) printField(field);
  printDefaults(report);
  printOut("spec           %s\n", report.spec.c_str());
  for (size_t i = 0; i < report.folderChanges.size(); i++) {
    printOut("%-14s %s\n", i == 0 ? "folders" : "", report.folderChanges[i].c_str());
  }
}

void printSummary(const Collection* collection, const CompressResult& result, const Options& options,
                  size_t names, const std::string& subsystem, const SettingsReport& report) {
  char text[32], more[32];
  if (collection != nullptr) {
    const std::vector<Entry>* entries = &collection->entries;
    uint64_t bytesIn = 0;
    for (const Entry& entry : *entries) bytesIn += entry.size;
    formatBytes(text, sizeof text, bytesIn);
    printOut("files          %zu, %s (%llu bytes)\n", entries->size(), text, (unsigned long long)bytesIn);
    formatBytes(text, sizeof text, result.blockBytes);
    double ratio = result.streamBytes ? 100.0 * (double)result.blockBytes / (double)result.streamBytes : 0;
    printOut("attached data  %s (%llu bytes), %.2f%% of the %llu-byte stream\n", text,
           (unsigned long long)result.blockBytes, ratio, (unsigned long long)result.streamBytes);
    uint64_t window = (uint64_t)1 << result.windowLog;
    uint64_t block = window < 131072 ? window : 131072;
    formatBytes(text, sizeof text, window);
    formatBytes(more, sizeof more, window + 2 * block + 131072);
    printOut("window         2^%d = %s; a start needs about %s for it\n", result.windowLog, text, more);
    printLeftOut(options, *collection);
    if (!collection->emptyFolders.empty()) {
      printOut("empty folders  %zu, not stored (a launcher creates only folders that hold files):\n",
             collection->emptyFolders.size());
      for (const std::string& folder : collection->emptyFolders) printOut("               %s\n", folder.c_str());
    }
  } else {
    formatBytes(text, sizeof text, result.blockBytes);
    printOut("attached data  %s (%llu bytes) from %s, as it is; the names of its %zu entries checked\n", text,
           (unsigned long long)result.blockBytes, options.attachedDataFile.c_str(), names);
  }
  printOut("build id       %s\n", result.buildId.c_str());
  if (!options.emitAttachedData.empty()) printOut("attached file  %s\n", options.emitAttachedData.c_str());
  if (!options.output.empty()) {
    printOut("output         %s\n", options.output.c_str());
    printOut("subsystem      %s\n", subsystem.c_str());
    if (options.quickCheck) printOut("warm check     each file's size and last-write time against a record\n");
    printLooks(report);
    std::string digest = sha256OfFile(options.output);
    printOut("sha-256        %s\n", digest.empty() ? "(unreadable)" : digest.c_str());
  }
}
