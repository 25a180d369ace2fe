// The launcher's settings: each field from its option, else from the main
// program's own resources, else the built-in default; every value checked
// before anything is written.
#pragma once

#include <string>
#include <vector>

#include "../image/launcher_settings.h"
#include "../image/program_looks.h"
#include "options.h"
#include "spec_check.h"

enum FieldOrigin { fromOption, fromProgram, fromDefault, asProduct, asFileVersion };

// Where one field of the launcher's looks came from, for the summary.
struct FieldReport {
  std::string field;   // "icon", "company", ..., or the key of another version string
  const char* option;  // the option that sets it
  FieldOrigin origin;
  std::string value;   // as the summary shows it
  std::string why;     // for the built-in default: why the main program gave none
};

struct SettingsReport {
  std::vector<FieldReport> fields;
  std::string spec;  // the target spec, UTF-8
  // The main program's texts that the default spec had to change into folder names.
  std::vector<std::string> folderChanges;
};

// `looks` are the main program's, or null when there is none to read (a
// prepared block). Fails the run with a message for the first value that a
// launcher cannot carry.
LauncherSettings launcherSettingsFrom(const Options& options, const ProgramLooks* looks, SettingsReport& report);

// The launcher's own file name stands in for the path a user saves it under.
SpecValues specValuesOf(const LauncherSettings& settings, const std::string& fileName);
