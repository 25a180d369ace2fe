#include "options.h"

#include <string.h>

#include <map>
#include <vector>

#include "../output/fail.h"
#include "../output/files.h"
#include "../platform/utf.h"
#include "project_file.h"

// Accepts plain decimal digits only: a sign, a space or a decimal point makes it return false. The
// value is written on success alone, and leading zeros are allowed, so "007" gives 7.
static bool parseNumber(const std::string& text, long low, long high, int& value) {
  // Nine digits reach 999999999 at most, which fits a 32-bit long, so the sum below cannot
  // overflow before the range is tested.
  if (text.empty() || text.size() > 9) return false;
  long number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  if (number < low || number > high) return false;
  value = (int)number;
  return true;
}

// On failure the array may already hold the leading parts, so a caller uses it only after true.
bool parseVersion(const std::string& text, unsigned numbers[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; i++) {
    size_t dot = text.find('.', start);
    // The first three parts must be followed by a dot and the last must not: "1.2.3" fails at the
    // third part, "1.2.3.4.5" at the fourth. An empty part, as in "1..2.3", is refused by
    // parseNumber.
    if ((i < 3) != (dot != std::string::npos)) return false;
    std::string part = text.substr(start, i < 3 ? dot - start : std::string::npos);
    int value = 0;
    if (!parseNumber(part, 0, 65535, value)) return false;
    numbers[i] = (unsigned)value;
    // After the fourth part dot is npos and the sum wraps to 0, which does no harm because the
    // loop ends there.
    start = dot + 1;
  }
  return true;
}

static int numberOption(const std::string& where, const std::string& text, long low, long high) {
  int value = 0;
  if (!parseNumber(text, low, high, value)) {
    failInput(where + " " + text + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

const char* const defaultCompany = "Quarlo";
const char* const defaultAppVersion = "1.0.0.0";

// Takes the long name. An option that never went through applyOption, such as --config on the
// command line, is named by that text itself.
std::string placeOf(const Options& options, const std::string& option) {
  auto found = options.places.find(option);
  return found == options.places.end() ? option : found->second;
}

void applyOption(Options& options, const OptionInfo& option, const std::string& value, Origin origin,
                 const std::string& where) {
  std::string name = option.name;
  if (option.inProjectFile) options.provenance.set(name.substr(2), origin);
  // A number's messages read "quarlo.toml:4: level = 30: ..."; its place is the key alone.
  bool numberPlace = where.size() > 2 && where.compare(where.size() - 2, 2, " =") == 0;
  options.places[name] = numberPlace ? where.substr(0, where.size() - 2) : where;
  // What can be judged of a text alone is judged here, where the message can
  // still name the project file's line; the launcher's settings check the rest.
  if (option.kind == valueText) {
    for (unsigned char c : value) {
      if (c < 0x20 || c == 0x7F) failInput(where + " " + describeBytes(value) + ": holds a control character");
    }
    if (value.empty() && (name == "--company" || name == "--product" || name == "--spec" || name == "--main")) {
      failInput(where + ": the value is empty");
    }
  }
  if (name == "--main") options.mainPath = value;
  else if (name == "--app-dir") options.appDir = value;
  else if (name == "--output") options.output = value;
  else if (name == "--spec") options.spec = value, options.specGiven = true;
  else if (name == "--company") options.company = value, options.companyGiven = true;
  else if (name == "--product") options.product = value, options.productGiven = true;
  else if (name == "--app-version") {
    unsigned numbers[4];
    if (!parseVersion(value, numbers)) {
      failInput(where + " " + describeBytes(value) + ": expected four numbers of 0 to 65535, like 1.2.3.4");
    }
    options.version = value, options.versionGiven = true;
  }
  else if (name == "--icon") options.icon = value;
  else if (name == "--copyright") options.copyright = value, options.copyrightGiven = true;
  else if (name == "--description") options.description = value, options.descriptionGiven = true;
  else if (name == "--original-filename") options.originalFilename = value, options.originalFilenameGiven = true;
  else if (name == "--internal-name") options.internalName = value, options.internalNameGiven = true;
  else if (name == "--no-error-dialog") options.noErrorDialog = true;
  else if (name == "--unpack-window") options.unpackWindow = true;
  else if (name == "--keep-builds") options.keepBuilds = numberOption(where, value, 1, 1000);
  else if (name == "--quick-check") options.quickCheck = true;
  else if (name == "--console") options.console = true;
  else if (name == "--gui") options.gui = true;
  else if (name == "--level") options.level = numberOption(where, value, 1, 22);
  else if (name == "--window-log") options.windowLog = numberOption(where, value, 10, largestWindowLog);
  else if (name == "--threads") options.threads = numberOption(where, value, 1, 200);
  else if (name == "--quiet") options.quiet = true;
  else if (name == "--attached-data") options.attachedDataFile = value;
  else if (name == "--emit-attached-data") options.emitAttachedData = value;
  else if (name == "--exclude" || name == "--include") {
    Pattern pattern;
    std::string problem = parsePattern(value, name == "--include", pattern);
    if (!problem.empty()) failInput(where + " \"" + describeBytes(value) + "\": " + problem);
    options.patterns.push_back(pattern);
  } else if (name == "--depfile") options.depfile = value;
  else if (name == "--json") options.json = true;
  else if (name == "--progress") options.progress = true;
  else if (name == "--print-config") options.printConfig = true;
  else if (name == "--dry-run") options.dryRun = true;
  else if (name == "--config") options.configFile = value;
  else failInput(where + ": unknown option (see --help)");
}

// Each output replaces its path, so one that names another output or an
// input of the run would leave only the last written.
static void checkOutputPaths(const Options& options) {
  // Inputs stand first and outputs from firstOutput on, so a new input added here must raise that
  // index.
  const std::pair<const char*, const std::string*> paths[] = {
      {"--config", &options.configFile},  {"--icon", &options.icon},     {"--attached-data", &options.attachedDataFile},
      {"--output", &options.output},      {"--emit-attached-data", &options.emitAttachedData},
      {"--depfile", &options.depfile}};
  const size_t firstOutput = 3;
  for (size_t later = firstOutput; later < sizeof paths / sizeof paths[0]; later++) {
    // Pairing an output with everything before it compares it once with the inputs and once with
    // the other outputs, 3 + 4 + 5 = 12 pairs. Two inputs are never compared, since reading one
    // file twice overwrites nothing.
    for (size_t earlier = 0; earlier < later; earlier++) {
      const std::string &one = *paths[earlier].second, &other = *paths[later].second;
      if (one.empty() || other.empty() || !namesOneFile(one, other)) continue;
      failInput(placeOf(options, paths[later].first) + " " + other + ": the same file as " +
                placeOf(options, paths[earlier].first) + " " + one + "; give each output a path of its own");
    }
  }
}

Options parseOptions(int argc, char** argv) {
  Options options;
  // The project file first, wherever --config stands, so that the command line overrides it.
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    // What follows "--" is positional, so a --config there is not an option.
    if (argument == "--") break;
    if (argument == "--config" && i + 1 < argc) options.configFile = argv[i + 1];
    else if (argument.compare(0, 9, "--config=") == 0) options.configFile = argument.substr(9);
  }
  if (!options.configFile.empty()) readProjectFile(options.configFile, options);
  std::vector<std::string> positional;
  std::map<std::string, std::string> seen;  // each single-value option as first given
  bool commandGiven = false;
  // Naming the same command twice is refused too, since only the fact that one was given is
  // remembered.
  auto setCommand = [&](Command command, const std::string& name) {
    if (commandGiven) failInput(name + ": only one of --list, --verify, --extract, --help, --version at a time");
    options.command = command;
    commandGiven = true;
  };

  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    // An empty argument and a lone "-" count as positional.
    if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
      if (argument == "--") {
        // The inner loop advances the same index to the end, so the rest is taken as it stands,
        // even with a leading dash.
        for (i++; i < argc; i++) positional.push_back(argv[i]);
        break;
      }
      positional.push_back(argument);
      continue;
    }
    std::string name = argument, value;
    bool inlineValue = false;
    size_t equals = argument.find('=');
    // The cut is at the first "=", so "--spec=a=b" gives the value "a=b". Short names are not
    // split: "-o=x" is looked up whole and is unknown.
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      inlineValue = true;
    }
    // Taking the value from the next argument moves the loop's index, so this must run once per
    // option. The argument is taken even when it starts with a dash.
    auto next = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= argc) failInput(name + ": needs a value (see --help)");
      return argv[++i];
    };
    auto noValue = [&]() {
      if (inlineValue) failInput(name + ": takes no value");
    };

    const OptionInfo* option = findOption(name.c_str());
    if (option == nullptr) failInput(argument + ": unknown option (see --help)");
    std::string longName = option->name;
    // --version sets the application's version when a value follows, as it
    // did before --app-version; alone it asks for the tool's version.
    // The application's version is --app-version only: a --version whose
    // value went missing in a build script must not pass for a version query.
    if (name == "--version" && (inlineValue || argc != 2)) {
      failInput("--version: prints quarlo-pack's version and takes nothing else; the application's version is "
                "--app-version A.B.C.D");
    } else if (name == "--version") setCommand(commandToolVersion, name);
    else if (longName == "--list") setCommand(commandList, name), options.inspected = next();
    else if (longName == "--verify") setCommand(commandVerify, name), options.inspected = next();
    else if (longName == "--extract") setCommand(commandExtract, name), options.inspected = next();
    else if (longName == "--help") noValue(), setCommand(commandHelp, name);
    else if (longName == "--tool-version") noValue(), setCommand(commandToolVersion, name);
    else if (longName == "--man-page") noValue(), setCommand(commandManPage, name);
    else if (longName == "--notices") noValue(), setCommand(commandNotices, name);
    else if (longName == "--config") next();  // read above
    else if (option->kind == valueFlag) noValue(), applyOption(options, *option, "", originOption, name);
    else if (option->kind == valuePatterns) applyOption(options, *option, next(), originOption, name);
    else {
      // An option of one value given twice is a mistake, not an override
      // (the command line over the project file is one).
      std::string given = next();
      // The key is the long name, so "-o a.exe --output=b.exe" is caught as well. Values from the
      // project file are not in this map and can be overridden.
      auto earlier = seen.find(longName);
      if (earlier != seen.end()) {
        failInput(name + " " + given + ": given twice, also as " + earlier->second + "; give it once");
      }
      seen[longName] = name + " " + given;
      applyOption(options, *option, given, originOption, name);
    }
  }

  // Commands that do not pack return from here, so they need neither an application folder nor an
  // output.
  switch (options.command) {
    case commandHelp:
    case commandToolVersion:
    case commandManPage:
    case commandNotices:
      if (!positional.empty()) failInput(positional[0] + ": unexpected argument");
      return options;
    case commandList:
    case commandVerify:
      if (!positional.empty()) failInput(positional[0] + ": unexpected argument");
      return options;
    case commandExtract:
      // The option itself took the launcher as its value; the target folder arrives as the one
      // positional argument.
      if (positional.size() != 1) failInput("--extract: needs the launcher and one target folder (--extract OUT.exe DIR)");
      options.extractFolder = positional[0];
      return options;
    case commandPack:
      break;
  }
  // These checks look at the merged settings, so a main program named in the project file also
  // conflicts with --attached-data.
  if (!options.attachedDataFile.empty()) {
    if (!positional.empty()) failInput(positional[0] + ": --attached-data takes the place of APP_DIR");
    if (!options.mainPath.empty()) failInput("--main: --attached-data takes the place of APP_DIR and --main");
    if (!options.emitAttachedData.empty()) failInput("--emit-attached-data: not with --attached-data");
    if (!options.appDir.empty()) failInput("--app-dir: --attached-data takes the place of APP_DIR");
  } else {
    if (positional.size() > 1) failInput(positional[1] + ": unexpected argument (one application folder only)");
    if (positional.size() == 1) {
      // A positional folder may replace the project file's app-dir, but not an --app-dir from the
      // same command line.
      if (options.provenance.of("app-dir") == originOption) failInput(positional[0] + ": --app-dir names the folder already");
      options.appDir = positional[0];
      options.provenance.set("app-dir", originOption);
    }
    if (options.appDir.empty()) failInput("no application folder given (see --help)");
    if (options.mainPath.empty()) failInput("--main: the main executable is missing (--main REL_PATH)");
  }
  if (options.output.empty() && options.emitAttachedData.empty()) failInput("-o: no output given (-o OUT.exe)");
  if (options.console && options.gui) {
    // The command line's choice of subsystem overrides the project file's.
    bool consoleHere = options.provenance.of("console") == originOption;
    bool guiHere = options.provenance.of("gui") == originOption;
    // Equal answers mean both came from the same place and neither can win. With console set in
    // the project file and --gui typed, consoleHere is false and guiHere true, so console is
    // cleared.
    if (consoleHere == guiHere) failInput("--gui: not with --console");
    bool& overridden = consoleHere ? options.gui : options.console;
    overridden = false;
    // The cleared option is recorded as decided by the command line too, since that is what turned
    // it off.
    options.provenance.set(consoleHere ? "gui" : "console", originOption);
  }
  // This comes last because positional arguments and overrides must be settled before paths are
  // compared.
  checkOutputPaths(options);
  return options;
}
