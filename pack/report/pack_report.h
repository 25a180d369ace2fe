// What a pack tells a person and a build tool: the patterns' line of the
// summary, the listing of --dry-run, and the JSON document of --json.
#pragma once

#include <stdint.h>

#include <string>

#include "../settings/options.h"
#include "../settings/settings.h"
#include "../stream/writer.h"
#include "../tree/walk.h"

// The schema version of every --json document; raised when a field changes meaning.
static const int jsonSchema = 2;

class JsonWriter;
// Opens a --json document: the schema, the command, the tool and the build id
// (null where there is none: a dry run, an unreadable launcher).
void beginJsonDocument(JsonWriter& json, const char* command, const std::string& buildId);

struct PackFacts {
  const Collection* collection = nullptr;  // nullptr for --attached-data
  const SettingsReport* report = nullptr;  // where the launcher's looks came from
  CompressResult result;
  bool console = false;          // the launcher's subsystem
  std::string subsystemReason;   // why it is that one
  uint64_t outputBytes = 0;
  std::string outputSha256;
};

// "left out       3 files, 1.2 MiB (1234567 bytes) by 2 patterns", or nothing
// when no pattern matched.
void printLeftOut(const Options& options, const Collection& collection);
// --dry-run: every entry that would be packed with its size, then what each
// pattern left out; as JSON with --json.
void printDryRun(const Options& options, const Collection& collection, const SettingsReport* report);
// --json after a pack.
void printPackJson(const Options& options, const PackFacts& facts);
