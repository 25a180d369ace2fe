#include "parse_options.h"

#include <string.h>

#include <map>
#include <vector>

#include "../base/error.h"
#include "../base/paths.h"
#include "../settings/option_table.h"
#include "apply_option.h"
#include "project_file.h"

// Each output replaces its path, so one that names another output or an
// input of the run would leave only the last written.
static void checkOutputPaths(const Options& options) {
  const std::pair<const char*, const std::string*> paths[] = {
      {"--config", &options.configFile},  {"--icon", &options.icon},     {"--attached-data", &options.attachedDataFile},
      {"--output", &options.output},      {"--emit-attached-data", &options.emitAttachedData},
      {"--depfile", &options.depfile}};
  const size_t firstOutput = 3;
  for (size_t later = firstOutput; later < sizeof paths / sizeof paths[0]; later++) {
    for (size_t earlier = 0; earlier < later; earlier++) {
      const std::string &one = *paths[earlier].second, &other = *paths[later].second;
      if (one.empty() || other.empty() || !namesOneFile(one, other)) continue;
      failInput(placeOf(options, paths[later].first) + " " + other + ": the same file as " +
                placeOf(options, paths[earlier].first) + " " + one + "; give each output a path of its own");
    }
  }
}

static bool looksLikeOption(const char* argument) { return strncmp(argument, "--", 2) == 0; }

// A file's place taken by an option is an option that lost its file in a
// build script ("-o --depfile out.d"): refused, not taken for a name.
static void refuseOptionAsFile(const std::string& option, const std::string& value) {
  failInput(option + " " + value + ": " + option + " takes a file, not the option " + value +
            "; give the file right after " + option + " (./" + value + " for a file of that name)");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  // The project file first, wherever --config stands, so that the command line overrides it.
  for (int i = 1; i < argc; i++) {
    std::string argument = argv[i];
    if (argument == "--") break;
    if (argument == "--config" && i + 1 < argc && looksLikeOption(argv[i + 1])) refuseOptionAsFile(argument, argv[i + 1]);
    if (argument == "--config" && i + 1 < argc) options.configFile = argv[i + 1];
    else if (argument.compare(0, 9, "--config=") == 0) options.configFile = argument.substr(9);
  }
  if (!options.configFile.empty()) readProjectFile(options.configFile, options);
  std::vector<std::string> positional;
  std::map<std::string, std::string> seen;  // each single-value option as first given
  std::string commandName;  // as given
  auto setCommand = [&](Command command, const std::string& name) {
    if (!commandName.empty()) failInput(name + ": only one of --list, --verify, --extract, --help, --version at a time");
    options.command = command;
    commandName = name;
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
    // The launcher inspected may also come after the options that follow
    // ("--verify --json FILE"): then it is the first argument.
    auto inspectedFile = [&]() -> std::string {
      if (!inlineValue && i + 1 < argc && looksLikeOption(argv[i + 1])) return "";
      return next();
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
    else if (longName == "--list") setCommand(commandList, name), options.inspected = inspectedFile();
    else if (longName == "--verify") setCommand(commandVerify, name), options.inspected = inspectedFile();
    else if (longName == "--extract") setCommand(commandExtract, name), options.inspected = inspectedFile();
    else if (longName == "--help") noValue(), setCommand(commandHelp, name);
    else if (longName == "--tool-version") noValue(), setCommand(commandToolVersion, name);
    else if (longName == "--man-page") noValue(), setCommand(commandManPage, name);
    else if (longName == "--notices") noValue(), setCommand(commandNotices, name);
    else if (longName == "--config") next();  // read above
    else if (option->kind == valueFlag) noValue(), applyOption(options, *option, "", originOption, name);
    else if ((option->kind == valuePath || longName == "--main") && !inlineValue && i + 1 < argc &&
             looksLikeOption(argv[i + 1]))
      refuseOptionAsFile(name, argv[i + 1]);
    else if (option->kind == valuePatterns) applyOption(options, *option, next(), originOption, name);
    else {
      // An option of one value given twice is a mistake, not an override
      // (the command line over the project file is one).
      std::string given = next();
      auto earlier = seen.find(longName);
      if (earlier != seen.end()) {
        failInput(name + " " + given + ": given twice, also as " + earlier->second + "; give it once");
      }
      seen[longName] = name + " " + given;
      applyOption(options, *option, given, originOption, name);
    }
  }

  bool inspecting = options.command == commandList || options.command == commandVerify ||
                    options.command == commandExtract;
  if (inspecting && options.inspected.empty()) {
    if (positional.empty()) failInput(commandName + ": needs the launcher (" + commandName + " FILE)");
    options.inspected = positional[0];
    positional.erase(positional.begin());
  }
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
      if (positional.size() != 1) failInput("--extract: needs the launcher and one target folder (--extract OUT.exe DIR)");
      options.extractFolder = positional[0];
      // Extracting prints a line of totals, nothing a build tool would parse;
      // the entries are --list --json's.
      if (options.json && options.provenance.of("json") == originOption) {
        failInput("--json: --extract prints no JSON document; --list --json gives the entries");
      }
      return options;
    case commandPack:
      break;
  }
  if (!options.attachedDataFile.empty()) {
    if (!positional.empty()) failInput(positional[0] + ": --attached-data takes the place of APP_DIR");
    if (!options.mainPath.empty()) failInput("--main: --attached-data takes the place of APP_DIR and --main");
    if (!options.emitAttachedData.empty()) failInput("--emit-attached-data: not with --attached-data");
    if (!options.appDir.empty()) failInput("--app-dir: --attached-data takes the place of APP_DIR");
  } else {
    if (positional.size() > 1) failInput(positional[1] + ": unexpected argument (one application folder only)");
    if (positional.size() == 1) {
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
    if (consoleHere == guiHere) failInput("--gui: not with --console");
    bool& overridden = consoleHere ? options.gui : options.console;
    overridden = false;
    options.provenance.set(consoleHere ? "gui" : "console", originOption);
  }
  checkOutputPaths(options);
  return options;
}
