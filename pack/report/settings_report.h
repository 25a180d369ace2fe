// The settings a run uses, each with where it came from: printed as a project
// file by --print-config and carried by --json.
#pragma once

#include <string>
#include <vector>

#include "../settings/options.h"
#include "../settings/settings.h"

struct Setting {
  std::string key;  // the project file's key
  enum Type { text, number, flag, list } type = text;
  std::string value;  // text, or the number's digits
  bool on = false;    // a flag
  std::vector<std::string> items;  // a list
  Origin origin = originDefault;
  std::string note;  // what an unset default means, e.g. "one per core"
  bool unset = false;  // no value: the built-in behaviour applies
};

// Every key of the project file, in --help's order, with the value this run
// uses. With the report of the launcher's settings, the looks are those the
// launcher got, from the main program where it gave them; without it (before
// the main program is read) a look not set stays unset.
std::vector<Setting> effectiveSettings(const Options& options, const SettingsReport* report = nullptr);
// The settings as a TOML project file, an origin comment on each line; the
// looks those of `report` (effectiveSettings).
void printConfig(const Options& options, const SettingsReport* report);
