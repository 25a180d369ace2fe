#include "resource_section.h"

#include <algorithm>
#include <vector>

#include "../platform/utf.h"
#include "../base/bytes.h"

static const uint32_t typeIcon = 3, typeIconGroup = 14, typeVersion = 16, typeManifest = 24;

static void padTo4(std::string& out) { out.append(-out.size() & 3, '\0'); }

static void appendText(std::string& out, const std::u16string& text) {
  for (char16_t unit : text) appendLittle(out, unit, 2);
  appendLittle(out, 0, 2);
}

// One node of the version tree: length, value length, type (1 text, 0
// binary), key, the value, then the children, each at a multiple of 4. The
// length counts no padding after the node's last byte.
static std::string versionNode(const std::u16string& key, const std::string& value, uint16_t valueLength, bool text,
                               const std::vector<std::string>& children) {
  std::string out(6, '\0');
  appendText(out, key);
  padTo4(out);
  out += value;
  for (const std::string& child : children) {
    padTo4(out);
    out += child;
  }
  putLittle(out, 0, out.size(), 2);
  putLittle(out, 2, valueLength, 2);
  putLittle(out, 4, text ? 1 : 0, 2);
  return out;
}

static std::string versionString(const char16_t* key, const std::u16string& value) {
  std::string bytes;
  appendText(bytes, value);
  return versionNode(key, bytes, (uint16_t)(value.size() + 1), true, {});
}

std::string versionResource(const LauncherSettings& settings) {
  uint32_t high = (uint32_t)settings.versionNumbers[0] << 16 | settings.versionNumbers[1];
  uint32_t low = (uint32_t)settings.versionNumbers[2] << 16 | settings.versionNumbers[3];
  std::string fixed;
  // Signature, structure version 1.0, file and product version, flags mask
  // and flags, operating system 4 (32-bit Windows), type 1 (application),
  // subtype and date 0.
  for (uint32_t field : {0xFEEF04BDu, 0x00010000u, high, low, high, low, 0x3Fu, 0u, 4u, 1u, 0u, 0u, 0u}) {
    appendLittle(fixed, field, 4);
  }
  const std::u16string& version = settings.version;
  std::vector<std::pair<std::u16string, std::u16string>> strings = {
      {u"CompanyName", settings.company},
      {u"FileDescription", settings.description},
      {u"FileVersion", settings.fileVersionText.empty() ? version : settings.fileVersionText},
      {u"InternalName", toUtf16(settings.internalName)},
      {u"LegalCopyright", settings.copyright},
      {u"OriginalFilename", toUtf16(settings.originalFilename)},
      {u"ProductName", settings.product},
      {u"ProductVersion", settings.productVersion.empty() ? version : settings.productVersion}};
  strings.insert(strings.end(), settings.otherStrings.begin(), settings.otherStrings.end());
  // In the order of their keys, as a resource compiler's output is read most
  // easily; the keys are told apart without case, as the system looks them up.
  std::stable_sort(strings.begin(), strings.end(), [](const auto& left, const auto& right) {
    return foldText(left.first) < foldText(right.first);
  });
  std::vector<std::string> nodes;
  for (const auto& string : strings) nodes.push_back(versionString(string.first.c_str(), string.second));
  std::string table = versionNode(u"000004b0", "", 0, true, nodes);
  std::string translation;
  appendLittle(translation, 0x04B00000, 4);  // language 0x0000, code page 0x04B0 (UTF-16)
  std::string variables = versionNode(u"VarFileInfo", "", 0, true, {versionNode(u"Translation", translation, 4, false, {})});
  return versionNode(u"VS_VERSION_INFO", fixed, (uint16_t)fixed.size(), false,
                     {versionNode(u"StringFileInfo", "", 0, true, {table}), variables});
}

// The icon file's images become icon resources 1 to N; the group holds the
// .ico's directory entries with the resource number in place of the file offset.
static void addIcon(std::vector<Resource>& resources, const std::string& icon) {
  uint32_t count = readLittle(icon, 4, 2);
  std::string group = icon.substr(0, 6);
  for (uint32_t i = 0; i < count; i++) {
    size_t entry = 6 + 16 * (size_t)i;
    uint32_t size = readLittle(icon, entry + 8, 4);
    uint32_t offset = readLittle(icon, entry + 12, 4);
    resources.push_back({typeIcon, i + 1, icon.substr(offset, size)});
    group += icon.substr(entry, 12);
    appendLittle(group, i + 1, 2);
  }
  resources.push_back({typeIconGroup, 1, group});
}

static void appendDirectory(std::string& out, uint16_t entries) {
  out.append(12, '\0');  // characteristics, time stamp, version: all 0
  appendLittle(out, 0, 2);  // no named entries
  appendLittle(out, entries, 2);
}

// Three levels (type, name, language), then the data entries, then the data,
// each item at a multiple of 8. The resources come sorted by type and number,
// as the directory must list them.
std::vector<Resource> programResources(const LauncherSettings& settings, const std::string& manifest) {
  std::vector<Resource> resources;
  addIcon(resources, settings.iconBytes);
  resources.push_back({typeVersion, 1, versionResource(settings)});
  resources.push_back({typeManifest, 1, manifest});
  return resources;
}

ResourceSection resourceSection(const LauncherSettings& settings, const std::string& manifest) {
  std::vector<Resource> resources = programResources(settings, manifest);

  std::vector<uint32_t> types;
  for (const Resource& resource : resources) {
    if (types.empty() || types.back() != resource.type) types.push_back(resource.type);
  }
  size_t count = resources.size();
  size_t typeDirectories = 16 + 8 * types.size();
  size_t nameDirectories = 16 * types.size() + 8 * count;
  size_t languageDirectories = (16 + 8) * count;
  size_t entries = typeDirectories + nameDirectories + languageDirectories;
  size_t dataStart = entries + 16 * count;

  ResourceSection section;
  std::string& out = section.bytes;
  appendDirectory(out, (uint16_t)types.size());
  size_t nameAt = typeDirectories;
  for (uint32_t type : types) {
    appendLittle(out, type, 4);
    appendLittle(out, 0x80000000u | (uint32_t)nameAt, 4);
    size_t names = 0;
    for (const Resource& resource : resources) names += resource.type == type;
    nameAt += 16 + 8 * names;
  }
  size_t index = 0;
  for (uint32_t type : types) {
    size_t names = 0;
    for (const Resource& resource : resources) names += resource.type == type;
    appendDirectory(out, (uint16_t)names);
    for (size_t i = 0; i < names; i++, index++) {
      appendLittle(out, resources[index].id, 4);
      appendLittle(out, 0x80000000u | (uint32_t)(typeDirectories + nameDirectories + 24 * index), 4);
    }
  }
  for (size_t i = 0; i < count; i++) {
    appendDirectory(out, 1);
    appendLittle(out, resourceLanguage, 4);
    appendLittle(out, (uint32_t)(entries + 16 * i), 4);
  }
  size_t at = dataStart;
  for (const Resource& resource : resources) {
    section.addressFields.push_back(out.size());
    appendLittle(out, (uint32_t)at, 4);
    appendLittle(out, (uint32_t)resource.data.size(), 4);
    appendLittle(out, 0, 4);  // code page
    appendLittle(out, 0, 4);
    at += (resource.data.size() + 7) / 8 * 8;
  }
  for (const Resource& resource : resources) {
    out += resource.data;
    out.append(-out.size() & 7, '\0');
  }
  return section;
}

std::string placeResourceSection(const ResourceSection& section, uint32_t rva) {
  std::string placed = section.bytes;
  for (size_t at : section.addressFields) putLittle(placed, at, readLittle(placed, at, 4) + rva, 4);
  return placed;
}
