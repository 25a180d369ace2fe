#include "apply_option.h"

#include "../base/error.h"
#include "../platform/utf.h"

static int numberOption(const std::string& where, const std::string& text, long low, long high) {
  int value = 0;
  if (!parseNumber(text, low, high, value)) {
    failInput(where + " " + text + ": expected a number from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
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
  else if (name == "--product-version") options.productVersion = value, options.productVersionGiven = true;
  else if (name == "--version-string") {
    for (unsigned char c : value) {
      if (c < 0x20 || c == 0x7F) failInput(where + " " + describeBytes(value) + ": holds a control character");
    }
    size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
      failInput(where + " " + describeBytes(value) + ": expected KEY=VALUE, like Comments=Built by CI");
    }
    options.versionStrings.push_back(value);
  }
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
    pattern.given = where + " \"" + describeBytes(value) + "\"";
    options.patterns.push_back(pattern);
  } else if (name == "--depfile") options.depfile = value;
  else if (name == "--json") options.json = true;
  else if (name == "--progress") options.progress = true;
  else if (name == "--print-config") options.printConfig = true;
  else if (name == "--dry-run") options.dryRun = true;
  else if (name == "--config") options.configFile = value;
  else failInput(where + ": unknown option (see --help)");
}
