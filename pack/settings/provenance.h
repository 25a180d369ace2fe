// Where a setting of a run came from, for --print-config and --json.
#pragma once

#include <map>
#include <string>

enum Origin {
  originDefault,      // built in
  originMainProgram,  // read from the main program (its icon, its version strings)
  originConfigFile,   // the project file of --config
  originOption,       // the command line
};

const char* originName(Origin origin);

// Each setting by its long option name without "--" ("level"); a setting not
// named here has its default.
struct Provenance {
  std::map<std::string, Origin> origins;
  Origin of(const std::string& key) const;
  void set(const std::string& key, Origin origin) { origins[key] = origin; }
};
