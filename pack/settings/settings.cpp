#include "settings.h"

#include <errno.h>
#include <string.h>

#include "../../resources/constants_layout.h"
#include "../base/bytes.h"
#include "../base/error.h"
#include "../base/paths.h"
#include "../base/standard.h"
#include "../image/embedded.h"
#include "../image/icon.h"
#include "../image/resource_section.h"
#include "../platform/utf.h"
#include "../tree/names.h"
#include "../tree/read_file.h"

// Text for the constants and the resources: valid UTF-8 without control characters.
static std::u16string checkedText(const std::string& option, const std::string& value) {
  std::u16string text;
  if (!decodeUtf8(value, text)) failInput(option + " " + describeBytes(value) + ": not valid UTF-8");
  for (char16_t unit : text) {
    if (unit < 0x20 || unit == 0x7F) failInput(option + " " + describeBytes(value) + ": holds a control character");
  }
  if (text.size() > 32767) failInput(option + ": longer than 32767 UTF-16 units");
  return text;
}

// The default spec takes the company and product as folder names, literally.
static void checkSpecFolder(const char* option, const std::u16string& value) {
  std::string reason = checkComponent(value);
  if (reason.empty() && (value.find(u'{') != std::u16string::npos || value.find(u'}') != std::u16string::npos)) {
    reason = "braces would read as a {TOKEN}";
  }
  if (!reason.empty()) {
    failInput(std::string(option) + " \"" + toUtf8(value) + "\": cannot name a folder of the default spec (" + reason +
              "); give --spec");
  }
}

SpecValues specValuesOf(const LauncherSettings& settings, const std::string& fileName) {
  SpecValues values;
  values.company = settings.company;
  values.product = settings.product;
  values.version = settings.version;
  values.launcherName = toUtf16(fileName);
  return values;
}

// Why the main program gave no text for a field, for the summary.
static std::string textMissing(const ProgramLooks* looks, const char* what) {
  if (looks == nullptr) return "--attached-data carries no main program to read";
  if (!looks->versionDamage.empty()) return "in the main program, " + looks->versionDamage;
  if (!looks->hasVersion) return "the main program has no version resource";
  return std::string("the main program's version resource names no ") + what;
}

static std::string iconMissing(const ProgramLooks* looks) {
  if (looks == nullptr) return "--attached-data carries no main program to read";
  if (!looks->iconDamage.empty()) return "in the main program, " + looks->iconDamage;
  return "the main program has no icon";
}

// A text field: its option's value when given, else the main program's text
// when it has one that the launcher can carry, else `fallback` (whose origin
// `field` says).
static std::u16string chooseText(SettingsReport& report, FieldReport field, bool given, const std::string& value,
                                 const ProgramLooks* looks, const std::u16string* programText,
                                 const std::u16string& fallback, size_t capacity) {
  std::u16string text = fallback;
  if (given) {
    text = checkedText(field.option, value);
    field.origin = fromOption;
  } else if (programText != nullptr && !programText->empty() && programText->size() < capacity) {
    text = *programText;
    field.origin = fromProgram;
  } else if (programText != nullptr && !programText->empty()) {
    field.why = "the main program's " + std::string(field.field) + " is longer than the launcher's " +
                std::to_string(capacity - 1) + " UTF-16 units";
  } else if (field.origin == fromDefault) {
    field.why = textMissing(looks, field.field.c_str());
  }
  field.value = toUtf8(text);
  report.fields.push_back(field);
  return text;
}

// The folder of the default spec for a company or product. A name the vendor
// gave, or the built-in default, must be one as it is; the main program's
// text is made one, and the change said.
static std::u16string specFolder(SettingsReport& report, const FieldReport& field, const std::u16string& text,
                                 const std::u16string& fallback) {
  if (field.origin != fromProgram) {
    checkSpecFolder(field.option, text);
    return text;
  }
  std::u16string folder = folderNameFrom(text);
  if (folder.empty()) folder = fallback;
  if (folder != text) {
    report.folderChanges.push_back(std::string(field.field) + " \"" + toUtf8(text) + "\" as the folder \"" +
                                   toUtf8(folder) + "\"");
  }
  return folder;
}

static const std::u16string* textOf(const ProgramLooks* looks, std::u16string ProgramLooks::*member) {
  return looks == nullptr ? nullptr : &(looks->*member);
}

// The keys that options of their own set, or that the launcher makes itself.
static const char* const ownKeys[][2] = {
    {"CompanyName", "--company"},         {"ProductName", "--product"},
    {"FileDescription", "--description"}, {"LegalCopyright", "--copyright"},
    {"FileVersion", "--app-version"},     {"ProductVersion", "--product-version"},
    {"OriginalFilename", "--original-filename"}, {"InternalName", "--internal-name"}};

static const char* optionOfKey(const std::u16string& key) {
  for (const auto& own : ownKeys) {
    if (foldText(key) == foldText(toUtf16(own[0]))) return own[1];
  }
  return nullptr;
}

// A string of the main program's table, or null.
static const std::u16string* programString(const ProgramLooks* looks, const char* key) {
  if (looks == nullptr) return nullptr;
  for (const auto& string : looks->strings) {
    if (foldText(string.first) == foldText(toUtf16(key))) return &string.second;
  }
  return nullptr;
}

// The version resource's other strings: the main program's, then each
// --version-string, which replaces a key of the same name or, with an empty
// value, drops it. Each is reported with where it came from.
static void chooseOtherStrings(const Options& options, const ProgramLooks* looks, LauncherSettings& settings,
                               SettingsReport& report) {
  std::vector<FieldOrigin> origins;
  if (looks != nullptr) {
    for (const auto& string : looks->strings) {
      if (optionOfKey(string.first) != nullptr || string.first.empty()) continue;
      settings.otherStrings.push_back(string);
      origins.push_back(fromProgram);
    }
  }
  for (const std::string& given : options.versionStrings) {
    std::string where = placeOf(options, "--version-string");
    size_t equals = given.find('=');
    std::u16string key = checkedText(where, given.substr(0, equals));
    std::u16string value = checkedText(where, given.substr(equals + 1));
    if (const char* option = optionOfKey(key)) {
      failInput(where + " " + given.substr(0, equals) + "=...: " + given.substr(0, equals) + " is set by " + option);
    }
    size_t i = 0;
    while (i < settings.otherStrings.size() && foldText(settings.otherStrings[i].first) != foldText(key)) i++;
    if (i == settings.otherStrings.size()) {
      settings.otherStrings.push_back({key, value});
      origins.push_back(fromOption);
    } else {
      settings.otherStrings[i].second = value;
      origins[i] = fromOption;
    }
    if (value.empty()) {
      settings.otherStrings.erase(settings.otherStrings.begin() + (long)i);
      origins.erase(origins.begin() + (long)i);
    }
  }
  for (size_t i = 0; i < settings.otherStrings.size(); i++) {
    report.fields.push_back({toUtf8(settings.otherStrings[i].first), "--version-string", origins[i],
                             toUtf8(settings.otherStrings[i].second), ""});
  }
}

LauncherSettings launcherSettingsFrom(const Options& options, const ProgramLooks* looks, SettingsReport& report) {
  LauncherSettings settings;
  std::string fileName = nameOf(options.output);
  std::string baseName = withoutExe(fileName);
  const size_t nameCapacity = QUARLO_NAME_CAPACITY, textCapacity = 32768;

  // The report lists icon, company, product, description, copyright, version.
  FieldReport icon = {"icon", "--icon", fromDefault, "", ""};
  report.fields.push_back(icon);
  // No company of the launcher's own: the vendor's program is not Quarlo's.
  settings.company = chooseText(report, {"company", "--company", fromDefault, "", ""}, options.companyGiven,
                                options.company, looks, textOf(looks, &ProgramLooks::company), u"", nameCapacity);
  settings.product = chooseText(report, {"product", "--product", fromDefault, "", ""}, options.productGiven,
                                options.product, looks, textOf(looks, &ProgramLooks::product), toUtf16(baseName),
                                nameCapacity);
  if (settings.product.empty()) failInput("--product: the product name is empty");
  settings.description = chooseText(report, {"description", "--description", asProduct, "", ""},
                                    options.descriptionGiven, options.description, looks,
                                    textOf(looks, &ProgramLooks::description), settings.product, textCapacity);
  settings.copyright = chooseText(report, {"copyright", "--copyright", fromDefault, "", ""}, options.copyrightGiven,
                                  options.copyright, looks, textOf(looks, &ProgramLooks::copyright), u"", textCapacity);

  unsigned numbers[4] = {1, 0, 0, 0};
  FieldReport version = {"version", "--app-version", fromDefault, "", ""};
  if (options.versionGiven) {
    if (!parseVersion(options.version, numbers)) {
      failInput("--app-version " + describeBytes(options.version) +
                ": expected four numbers of 0 to 65535, like 1.2.3.4");
    }
    version.origin = fromOption;
  } else if (looks != nullptr && looks->hasFileVersion) {
    for (int i = 0; i < 4; i++) numbers[i] = looks->fileVersion[i];
    version.origin = fromProgram;
  } else {
    version.why = textMissing(looks, "file version");
  }
  std::string versionText;
  for (int i = 0; i < 4; i++) {
    settings.versionNumbers[i] = (uint16_t)numbers[i];
    versionText += (i ? "." : "") + std::to_string(numbers[i]);
  }
  settings.version = toUtf16(versionText);
  version.value = versionText;
  report.fields.push_back(version);
  // The texts of the file and product version: the main program's say more
  // than numbers ("4.2", "4.2.17 beta"); an --app-version of its own replaces both.
  const std::u16string* programFileVersion = options.versionGiven ? nullptr : programString(looks, "FileVersion");
  settings.fileVersionText = chooseText(report, {"file version", "--app-version", asFileVersion, "", ""}, false, "",
                                        looks, programFileVersion, settings.version, textCapacity);
  settings.productVersion =
      chooseText(report, {"product version", "--product-version", asFileVersion, "", ""}, options.productVersionGiven,
                 options.productVersion, looks, options.versionGiven ? nullptr : programString(looks, "ProductVersion"),
                 settings.version, textCapacity);
  chooseOtherStrings(options, looks, settings, report);

  if (options.specGiven) {
    settings.spec = checkedText(placeOf(options, "--spec"), options.spec);
    if (settings.spec.empty()) failInput(placeOf(options, "--spec") + ": the spec is empty");
  } else {
    // A company of none keeps a folder of Quarlo's, the owner of the cache: a
    // product folder straight under {CACHE_DIR} could be the program's own data.
    std::u16string company = settings.company.empty() ? std::u16string(u"Quarlo")
                                                      : specFolder(report, report.fields[1], settings.company, u"Quarlo");
    std::u16string product = specFolder(report, report.fields[2], settings.product, toUtf16(baseName));
    settings.spec = u"{CACHE_DIR}\\" + company + u"\\" + product + u"\\" + settings.version + u"-{BUILD_ID}";
  }
  std::vector<std::string> specProblems;
  for (const std::string& reason : checkSpec(settings.spec, specValuesOf(settings, fileName))) {
    specProblems.push_back(placeOf(options, "--spec") + " \"" + toUtf8(settings.spec) + "\": " + reason);
  }
  // The default template ends in the version and the build id.
  if (options.keepBuilds > 0 && options.specGiven && !lastFolderVariesByBuild(settings.spec)) {
    specProblems.push_back(placeOf(options, "--keep-builds") + ": the last folder of --spec \"" + toUtf8(settings.spec) +
                           "\" is the same for every build, so old builds cannot be told from the current one:"
                           " put {BUILD_ID} or {VERSION} in it");
  }
  failOnProblems(specProblems);
  report.spec = toUtf8(settings.spec);
  settings.keepBuilds = (uint32_t)options.keepBuilds;
  settings.errorDialog = !options.noErrorDialog;
  settings.unpackWindow = options.unpackWindow;
  settings.quickCheck = options.quickCheck;
  settings.originalFilename =
      toUtf8(checkedText(placeOf(options, "--original-filename"),
                         options.originalFilenameGiven ? options.originalFilename : fileName));
  settings.internalName =
      toUtf8(checkedText(placeOf(options, "--internal-name"),
                         options.internalNameGiven ? options.internalName : baseName));

  // Every node of a version resource counts its bytes in 16 bits, the root
  // all of its texts together: the longest text is named.
  size_t versionBytes = versionResource(settings).size();
  if (versionBytes > 0xFFFF) {
    const std::pair<const char*, size_t> texts[] = {
        {"--company", settings.company.size()},
        {"--product", settings.product.size()},
        {"--description", settings.description.size()},
        {"--copyright", settings.copyright.size()},
        {"--product-version", settings.productVersion.size()},
        {"--original-filename", toUtf16(settings.originalFilename).size()},
        {"--internal-name", toUtf16(settings.internalName).size()}};
    const std::pair<const char*, size_t>* longest = &texts[0];
    for (const auto& text : texts) longest = text.second > longest->second ? &text : longest;
    failInput(placeOf(options, longest->first) + ": " + std::to_string(longest->second) +
              " UTF-16 units; with the launcher's other texts the version resource would take " +
              std::to_string(versionBytes) + " bytes, more than the 65535 it holds");
  }

  // Damage is warned about once, and only where no option stands in for it.
  bool versionUsed = !(options.companyGiven && options.productGiven && options.descriptionGiven &&
                       options.copyrightGiven && options.versionGiven);
  if (looks != nullptr && !looks->versionDamage.empty() && versionUsed) {
    warn("--main " + options.mainPath + ": " + looks->versionDamage +
         "; the fields it cannot give take their options or the built-in defaults");
  }
  if (looks != nullptr && !looks->iconDamage.empty() && options.icon.empty()) {
    warn("--main " + options.mainPath + ": " + looks->iconDamage + "; the launcher shows Quarlo's own icon (--icon sets one)");
  }
  FieldReport& iconField = report.fields[0];
  if (!options.icon.empty()) {
    // A project file's icon is named with its line; the command line's by its path.
    std::string place = placeOf(options, "--icon");
    std::string shown = place == "--icon" ? options.icon : place + " " + options.icon;
    if (!readWholeFile(options.icon, settings.iconBytes)) {
      failInput(shown + ": cannot read the icon: " + strerror(errno));
    }
    std::string reason = checkIcon(settings.iconBytes);
    if (!reason.empty()) failInput(shown + ": not a usable icon: " + reason);
    iconField.origin = fromOption;
  } else if (looks != nullptr && !looks->icon.empty()) {
    settings.iconBytes = looks->icon;
    iconField.origin = fromProgram;
  } else {
    settings.iconBytes = embeddedDefaultIcon();
    iconField.why = iconMissing(looks);
  }
  size_t images = readLittle(settings.iconBytes, 4, 2);
  iconField.value = (iconField.origin == fromDefault ? "Quarlo's own, " : "") + std::to_string(images) +
                    (images == 1 ? " image" : " images");
  return settings;
}
