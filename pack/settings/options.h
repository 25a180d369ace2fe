// The options of a run, as the command line and the project file gave them:
// complete before the first stage runs, then read only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "../stream/writer.h"
#include "../tree/patterns.h"
#include "provenance.h"

enum Command {
  commandPack, commandList, commandVerify, commandExtract, commandHelp, commandToolVersion, commandNotices, commandManPage
};

// The defaults that the summary, --print-config and the launcher share: no
// company of its own, where the main program names none.
extern const char* const defaultCompany;
extern const char* const defaultAppVersion;

struct Options {
  Command command = commandPack;
  std::string appDir;
  std::string mainPath;
  std::string output;
  std::string attachedDataFile;  // --attached-data: link around a prepared block
  std::string emitAttachedData;  // --emit-attached-data: write the block to a file too
  std::string inspected;         // --list, --verify, --extract
  std::string extractFolder;
  bool specGiven = false, companyGiven = false, productGiven = false, versionGiven = false;
  bool originalFilenameGiven = false, internalNameGiven = false, copyrightGiven = false, descriptionGiven = false;
  std::string spec, company, product, version, icon, copyright, originalFilename, internalName, description;
  bool productVersionGiven = false;
  std::string productVersion;               // --product-version
  std::vector<std::string> versionStrings;  // --version-string KEY=VALUE, in order: the project file's first
  bool console = false, gui = false;  // --console, --gui: else the main program's subsystem
  bool quiet = false;
  bool noErrorDialog = false;  // --no-error-dialog
  bool unpackWindow = false;   // --unpack-window
  int keepBuilds = 0;          // --keep-builds N; 0: no build is removed
  bool quickCheck = false;     // --quick-check
  int level = defaultLevel;
  int windowLog = defaultWindowLog;
  int threads = 0;  // 0: one per core
  std::vector<Pattern> patterns;     // in order: the project file's, then the command line's
  std::string configFile, depfile;
  bool printConfig = false, dryRun = false, json = false, progress = false;
  Provenance provenance;
  // Where each option's value was given, by its long name: "--spec", or the
  // project file's "quarlo.toml:3: spec", for messages about it.
  std::map<std::string, std::string> places;
};

// The place of an option's value, for a message; the option's name when it was not given.
std::string placeOf(const Options& options, const std::string& option);

// A number of at most 9 decimal digits from `low` to `high`; false for anything else.
bool parseNumber(const std::string& text, long low, long high, int& value);
// The four numbers of "A.B.C.D", each 0 to 65535; false for anything else.
bool parseVersion(const std::string& text, unsigned numbers[4]);
