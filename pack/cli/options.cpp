#include "options.h"

#include <string.h>

#include <map>
#include <vector>

#include "../output/fail.h"

static bool parseNumber(const std::string& text, long low, long high, int& value) {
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

bool parseVersion(const std::string& text, unsigned numbers[4]) {
  size_t start = 0;
  for (int i = 0; i < 4; i++) {
    size_t dot = text.find('.', start);
    if ((i < 3) != (dot != std::string::npos)) return false;
    std::string part = text.substr(start, i < 3 ? dot - start : std::string::npos);
    int value = 0;
    if (!parseNumber(part, 0, 65535, value)) return false;
    numbers[i] = (unsigned)value;
    start = dot + 1;
  }
  return true;
}

static int numberOption(const std::string& name, const std::string& text, long low, long high) {
  int value = 0;
  if (!parseNumber(text, low, high, value)) {
    failInput(name + " " + text + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  std::map<std::string, std::string> seen;  // each single-value option as first given
  bool commandGiven = false;
  auto setCommand = [&](Command command, const std::string& name) {
    if (commandGiven) failInput(name + ": only one of --list, --verify, --extract, --help, --version at a time");
    options.command = command;
    commandGiven = true;
  };

  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument.size() < 2 || argument[0] != '-' || argument == "--") {
      if (argument == "--") {
        for (i++; i < argc; i++) positional.push_back(argv[i]);
        break;
      }
      positional.push_back(argument);
      continue;
    }
    std::string name = argument, value;
    bool inlineValue = false;
    size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      inlineValue = true;
    }
    auto next = [&]() -> std::string {
      if (inlineValue) return value;
      if (i + 1 >= argc) failInput(name + ": needs a value (see --help)");
      return argv[++i];
    };
    auto noValue = [&]() {
      if (inlineValue) failInput(name + ": takes no value");
    };

    // An option of one value given twice is a mistake, not an override.
    auto once = [&](const char* key, std::string& into) {
      std::string given = next();
      auto earlier = seen.find(key);
      if (earlier != seen.end()) {
        failInput(name + " " + given + ": given twice, also as " + earlier->second + "; give it once");
      }
      seen[key] = name + " " + given;
      into = given;
    };
    auto onceNumber = [&](const char* key, long low, long high) {
      std::string given;
      once(key, given);
      return numberOption(name, given, low, high);
    };

    if (name == "--main") once("main", options.mainPath);
    else if (name == "-o" || name == "--output") once("output", options.output);
    else if (name == "--spec") once("spec", options.spec), options.specGiven = true;
    else if (name == "--company") once("company", options.company), options.companyGiven = true;
    else if (name == "--product") once("product", options.product), options.productGiven = true;
    else if (name == "--app-version") once("app-version", options.version), options.versionGiven = true;
    // The application's version is --app-version only: a --version whose
    // value went missing in a build script must not pass for a version query.
    else if (name == "--version" && (inlineValue || argc != 2)) {
      failInput("--version: prints quarlo-pack's version and takes nothing else; the application's version is "
                "--app-version A.B.C.D");
    }
    else if (name == "--version") setCommand(commandToolVersion, name);
    else if (name == "--icon") once("icon", options.icon);
    else if (name == "--copyright") once("copyright", options.copyright), options.copyrightGiven = true;
    else if (name == "--description") once("description", options.description), options.descriptionGiven = true;
    else if (name == "--original-filename")
      once("original-filename", options.originalFilename), options.originalFilenameGiven = true;
    else if (name == "--internal-name")
      once("internal-name", options.internalName), options.internalNameGiven = true;
    else if (name == "--console") noValue(), options.console = true;
    else if (name == "--gui") noValue(), options.gui = true;
    else if (name == "--level") options.level = onceNumber("level", 1, 22);
    else if (name == "--window-log") options.windowLog = onceNumber("window-log", 10, largestWindowLog);
    else if (name == "--threads") options.threads = onceNumber("threads", 1, 200);
    else if (name == "--quiet" || name == "-q") noValue(), options.quiet = true;
    else if (name == "--no-error-dialog") noValue(), options.noErrorDialog = true;
    else if (name == "--unpack-window") noValue(), options.unpackWindow = true;
    else if (name == "--keep-builds") options.keepBuilds = onceNumber("keep-builds", 1, 1000);
    else if (name == "--attached-data") once("attached-data", options.attachedDataFile);
    else if (name == "--emit-attached-data") once("emit-attached-data", options.emitAttachedData);
    else if (name == "--list") setCommand(commandList, name), options.inspected = next();
    else if (name == "--verify") setCommand(commandVerify, name), options.inspected = next();
    else if (name == "--extract") setCommand(commandExtract, name), options.inspected = next();
    else if (name == "--help" || name == "-h") noValue(), setCommand(commandHelp, name);
    else if (name == "--tool-version") noValue(), setCommand(commandToolVersion, name);
    else if (name == "--notices") noValue(), setCommand(commandNotices, name);
    else failInput(argument + ": unknown option (see --help)");
  }

  switch (options.command) {
    case commandHelp:
    case commandToolVersion:
    case commandNotices:
      if (!positional.empty()) failInput(positional[0] + ": unexpected argument");
      return options;
    case commandList:
    case commandVerify:
      if (!positional.empty()) failInput(positional[0] + ": unexpected argument");
      return options;
    case commandExtract:
      if (positional.size() != 1) failInput("--extract: needs the launcher and one target folder (--extract OUT.exe DIR)");
      options.extractFolder = positional[0];
      return options;
    case commandPack:
      break;
  }
  if (!options.attachedDataFile.empty()) {
    if (!positional.empty()) failInput(positional[0] + ": --attached-data takes the place of APP_DIR");
    if (!options.mainPath.empty()) failInput("--main: --attached-data takes the place of APP_DIR and --main");
    if (!options.emitAttachedData.empty()) failInput("--emit-attached-data: not with --attached-data");
  } else {
    if (positional.empty()) failInput("no application folder given (see --help)");
    if (positional.size() > 1) failInput(positional[1] + ": unexpected argument (one application folder only)");
    options.appDir = positional[0];
    if (options.mainPath.empty()) failInput("--main: the main executable is missing (--main REL_PATH)");
  }
  if (options.output.empty() && options.emitAttachedData.empty()) failInput("-o: no output given (-o OUT.exe)");
  if (options.console && options.gui) failInput("--gui: not with --console");
  return options;
}
