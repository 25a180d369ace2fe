#include "settings_report.h"

#include <stdio.h>

#include "../base/paths.h"
#include "../base/standard.h"
#include "../base/tool_version.h"
#include "../settings/option_table.h"
#include "json.h"

static std::string baseNameOf(const std::string& output) { return withoutExe(nameOf(output)); }

// The report's word on one look: its value and origin, when the launcher's
// settings were made.
static void takeReport(Setting& setting, const SettingsReport* report) {
  if (report == nullptr) return;
  std::string field = setting.key == "app-version" ? "version"
                      : setting.key == "product-version" ? "product version" : setting.key;
  for (const FieldReport& reported : report->fields) {
    if (field != reported.field) continue;
    if (reported.origin == fromProgram) setting.origin = originMainProgram;
    if (field == "icon") continue;  // a file only when --icon names one
    if (reported.origin == fromOption || reported.origin == fromProgram) {
      setting.value = reported.value;
      setting.unset = false;
    } else if (field != "copyright") {
      setting.value = reported.value;
      setting.unset = true;  // a default: printed commented out, and so it keeps following
    }
  }
  if (setting.key == "spec" && !report->spec.empty()) setting.value = report->spec;
}

std::vector<Setting> effectiveSettings(const Options& options, const SettingsReport* report) {
  std::string company = options.companyGiven ? options.company : defaultCompany;
  std::string product = options.productGiven ? options.product : baseNameOf(options.output);
  std::string version = options.versionGiven ? options.version : defaultAppVersion;
  std::vector<Setting> settings;
  for (size_t i = 0; i < optionCount; i++) {
    const OptionInfo& option = optionTable[i];
    if (!option.inProjectFile) continue;
    Setting setting;
    std::string key = option.name + 2;
    setting.key = key;
    setting.origin = options.provenance.of(key);
    auto textValue = [&](const std::string& value, const char* note = "") {
      setting.value = value;
      setting.unset = value.empty() && setting.origin == originDefault;
      setting.note = note;
    };
    // A default made from other settings: commented out, so that a project
    // file started from it still follows them.
    auto derived = [&](const std::string& value, const char* note) {
      textValue(value);
      if (setting.origin == originDefault) setting.unset = true, setting.note = note;
    };
    auto numberValue = [&](int value) {
      setting.type = Setting::number;
      setting.value = std::to_string(value);
    };
    if (key == "output") textValue(options.output);
    else if (key == "spec") derived(options.specGiven ? options.spec : "{CACHE_DIR}\\" + company + "\\" + product + "\\" + version + "-{BUILD_ID}",
                                    "from company, product and app-version");
    else if (key == "company") derived(company, "the main program's, else built-in");
    else if (key == "description") derived(options.descriptionGiven ? options.description : product,
                                            "the main program's, else the product");
    else if (key == "product") derived(product, "the main program's, else the output's base name");
    else if (key == "app-version") derived(version, "the main program's, else built-in");
    else if (key == "icon") textValue(options.icon, "the main program's, else Quarlo's own");
    else if (key == "copyright") textValue(options.copyright, "the main program's, else none");
    else if (key == "product-version") derived(options.productVersionGiven ? options.productVersion : version,
                                                "the main program's, else the file version");
    else if (key == "version-string") {
      // KEY=VALUE items: the launcher's other version strings once its
      // settings are made (the main program's among them), else the options'.
      setting.type = Setting::list;
      setting.items = options.versionStrings;
      if (report != nullptr) {
        setting.items.clear();
        for (const FieldReport& field : report->fields) {
          if (field.option != std::string("--version-string")) continue;
          setting.items.push_back(field.field + "=" + field.value);
          if (field.origin == fromProgram && setting.origin == originDefault) setting.origin = originMainProgram;
        }
      }
      settings.push_back(setting);
      continue;
    }
    else if (key == "original-filename") derived(options.originalFilenameGiven ? options.originalFilename : nameOf(options.output), "the output's name");
    else if (key == "internal-name") derived(options.internalNameGiven ? options.internalName : baseNameOf(options.output), "the output's base name");
    else if (key == "app-dir") textValue(options.appDir);
    else if (key == "main") textValue(options.mainPath);
    else if (key == "attached-data") textValue(options.attachedDataFile, "none");
    else if (key == "emit-attached-data") textValue(options.emitAttachedData, "none");
    else if (key == "depfile") textValue(options.depfile, "none");
    else if (key == "level") numberValue(options.level);
    else if (key == "window-log") numberValue(options.windowLog);
    else if (key == "keep-builds") {
      numberValue(options.keepBuilds);
      if (options.keepBuilds == 0) setting.unset = true, setting.note = "no build is removed";
    } else if (key == "threads") {
      numberValue(options.threads);
      if (options.threads == 0) setting.unset = true, setting.note = "one per core";
    } else if (key == "include") {
      continue;  // listed with "exclude", as the "!" patterns they are
    } else if (key == "exclude") {
      setting.type = Setting::list;
      for (const Pattern& pattern : options.patterns) setting.items.push_back(pattern.text);
      Origin other = options.provenance.of("include");
      if (other > setting.origin) setting.origin = other;
    } else if (option.kind == valueFlag) {
      setting.type = Setting::flag;
      setting.on = key == "console" ? options.console
                 : key == "gui" ? options.gui
                 : key == "quiet" ? options.quiet
                 : key == "json" ? options.json
                 : key == "progress" ? options.progress
                 : key == "no-error-dialog" ? options.noErrorDialog
                 : key == "unpack-window" ? options.unpackWindow
                 : key == "quick-check" ? options.quickCheck : false;
      if (key == "console" || key == "gui") setting.note = !options.console && !options.gui ? "the main program's subsystem" : "";
    } else {
      continue;
    }
    takeReport(setting, report);
    settings.push_back(setting);
  }
  return settings;
}

// A TOML basic string.
static std::string tomlString(const std::string& text) { return jsonString(text); }

void printConfig(const Options& options, const SettingsReport* report) {
  printOut("# The settings of this quarlo-pack %s run. Paths are as the run saw them:\n", toolVersion);
  printOut("# relative to the folder it ran in. Where each came from follows \"#\".\n");
  for (const Setting& setting : effectiveSettings(options, report)) {
    std::string line;
    switch (setting.type) {
      case Setting::text: line = setting.key + " = " + tomlString(setting.value); break;
      case Setting::number: line = setting.key + " = " + setting.value; break;
      case Setting::flag: line = setting.key + (setting.on ? " = true" : " = false"); break;
      case Setting::list:
        line = setting.key + " = [";
        for (size_t i = 0; i < setting.items.size(); i++) line += (i ? ", " : "") + tomlString(setting.items[i]);
        line += "]";
        break;
    }
    std::string comment = originName(setting.origin);
    if (!setting.note.empty()) comment += ": " + setting.note;
    printOut("%s%-40s # %s\n", setting.unset ? "# " : "", line.c_str(), comment.c_str());
  }
}
