#include "settings.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>

#include "../image/embedded.h"
#include "../image/icon.h"
#include "../output/fail.h"
#include "../output/files.h"
#include "../platform/utf.h"
#include "../tree/names.h"

// Text for the constants and the resources: valid UTF-8 without control characters.
static std::u16string checkedText(const std::string& option, const std::string& value) {
  std::u16string text;
  if (!decodeUtf8(value, text)) failInput(option + " " + describeBytes(value) + ": not valid UTF-8");
  for (char16_t unit : text) {
    // Refuses everything below 0x20, tabs and line breaks among them, and 0x7F.
    if (unit < 0x20 || unit == 0x7F) failInput(option + " " + describeBytes(value) + ": holds a control character");
  }
  if (text.size() > 32767) failInput(option + ": longer than 32767 UTF-16 units");
  return text;
}

// Case is ignored, so "APP.EXE" counts too. A name that is just ".exe" also counts, and leaves the
// caller an empty base name.
static bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = (char)tolower((unsigned char)c);
  return tail == ".exe";
}

// The default spec takes the company and product as folder names, literally.
static void checkSpecFolder(const char* option, const std::u16string& value) {
  std::string reason = checkComponent(value);
  // Braces are looked for only when the name has passed checkComponent, so that its reason comes
  // first. They are refused because the name is pasted into a spec, where {TOKEN} has a meaning.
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

LauncherSettings launcherSettingsFrom(const Options& options) {
  LauncherSettings settings;
  std::string fileName = nameOf(options.output);
  std::string baseName = endsWithExe(fileName) ? fileName.substr(0, fileName.size() - 4) : fileName;

  settings.company = checkedText("--company", options.companyGiven ? options.company : defaultCompany);
  settings.product = checkedText("--product", options.productGiven ? options.product : baseName);
  if (settings.company.empty()) failInput("--company: the company name is empty");
  if (settings.product.empty()) failInput("--product: the product name is empty");

  unsigned numbers[4] = {1, 0, 0, 0};
  if (options.versionGiven && !parseVersion(options.version, numbers)) {
    failInput("--app-version " + describeBytes(options.version) + ": expected four numbers of 0 to 65535, like 1.2.3.4");
  }
  std::string version;
  for (int i = 0; i < 4; i++) {
    settings.versionNumbers[i] = (uint16_t)numbers[i];
    version += (i ? "." : "") + std::to_string(numbers[i]);
  }
  settings.version = toUtf16(version);

  if (options.specGiven) {
    settings.spec = checkedText("--spec", options.spec);
    if (settings.spec.empty()) failInput("--spec: the spec is empty");
  } else {
    checkSpecFolder("--company", settings.company);
    checkSpecFolder("--product", settings.product);
    settings.spec = u"{CACHE_DIR}\\" + settings.company + u"\\" + settings.product + u"\\" + settings.version;
  }
  std::vector<std::string> specProblems;
  for (const std::string& reason : checkSpec(settings.spec, specValuesOf(settings, fileName))) {
    specProblems.push_back("--spec \"" + toUtf8(settings.spec) + "\": " + reason);
  }
  failOnProblems(specProblems);
  settings.copyright = toUtf8(checkedText("--copyright", options.copyright));
  settings.originalFilename =
      toUtf8(checkedText("--original-filename", options.originalFilenameGiven ? options.originalFilename : fileName));
  settings.internalName =
      toUtf8(checkedText("--internal-name", options.internalNameGiven ? options.internalName : baseName));

  if (options.icon.empty()) {
    settings.iconBytes = embeddedDefaultIcon();
    return settings;
  }
  if (!readWholeFile(options.icon, settings.iconBytes)) failInput(options.icon + ": cannot read the icon: " + strerror(errno));
  std::string reason = checkIcon(settings.iconBytes);
  if (!reason.empty()) failInput(options.icon + ": not a usable icon: " + reason);
  return settings;
}
