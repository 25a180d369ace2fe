#include "options.h"

#include <string.h>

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

    if (name == "--main") options.mainPath = next();
    else if (name == "-o" || name == "--output") options.output = next();
    else if (name == "--spec") options.spec = next(), options.specGiven = true;
    else if (name == "--company") options.company = next(), options.companyGiven = true;
    else if (name == "--product") options.product = next(), options.productGiven = true;
    else if (name == "--app-version") options.version = next(), options.versionGiven = true;
    // --version sets the application's version when a value follows, as it
    // did before --app-version; alone it asks for the tool's version.
    else if (name == "--version" && (inlineValue || (i + 1 < argc && argv[i + 1][0] != '-')))
      options.version = next(), options.versionGiven = true;
    else if (name == "--version") setCommand(commandToolVersion, name);
    else if (name == "--icon") options.icon = next();
    else if (name == "--copyright") options.copyright = next();
    else if (name == "--original-filename") options.originalFilename = next(), options.originalFilenameGiven = true;
    else if (name == "--internal-name") options.internalName = next(), options.internalNameGiven = true;
    else if (name == "--console") noValue(), options.console = true;
    else if (name == "--gui") noValue(), options.gui = true;
    else if (name == "--level") options.level = numberOption(name, next(), 1, 22);
    else if (name == "--window-log") options.windowLog = numberOption(name, next(), 10, largestWindowLog);
    else if (name == "--threads") options.threads = numberOption(name, next(), 1, 200);
    else if (name == "--quiet" || name == "-q") noValue(), options.quiet = true;
    else if (name == "--no-error-dialog") noValue(), options.noErrorDialog = true;
    else if (name == "--unpack-window") noValue(), options.unpackWindow = true;
    else if (name == "--keep-builds") options.keepBuilds = numberOption(name, next(), 1, 1000);
    else if (name == "--attached-data") options.attachedDataFile = next();
    else if (name == "--emit-attached-data") options.emitAttachedData = next();
    else if (name == "--list") setCommand(commandList, name), options.inspected = next();
    else if (name == "--verify") setCommand(commandVerify, name), options.inspected = next();
    else if (name == "--extract") setCommand(commandExtract, name), options.inspected = next();
    else if (name == "--help" || name == "-h") noValue(), setCommand(commandHelp, name);
    else if (name == "--tool-version") noValue(), setCommand(commandToolVersion, name);
    else failInput(argument + ": unknown option (see --help)");
  }

  switch (options.command) {
    case commandHelp:
    case commandToolVersion:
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
