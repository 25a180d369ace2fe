// Every option of quarlo-pack, once: the command line, the project file,
// --help and the manual page are all read from this table.
#pragma once

#include <stddef.h>

enum ValueKind {
  valueFlag,    // no value; true or false in the project file
  valueText,    // a string
  valuePath,    // a string; in the project file relative to the file's folder
  valueNumber,  // an integer
  valuePatterns,  // repeatable (patterns, version strings); a string or an array of strings in the project file
};

struct OptionInfo {
  const char* name;       // "--level"
  const char* shortName;  // "-o", or nullptr
  const char* argument;   // "N" as --help shows it; nullptr for a flag
  ValueKind kind;
  bool inProjectFile;     // a key of the project file, named without "--"
  const char* section;    // the heading it is listed under
  const char* help;       // lines separated by "\n"; nullptr: not listed
};

extern const OptionInfo optionTable[];
extern const size_t optionCount;

// The entry of a long or short name ("--level", "-o"), or nullptr.
const OptionInfo* findOption(const char* name);
// The entry of a project-file key ("level"), or nullptr when it is none.
const OptionInfo* findProjectKey(const char* key);
