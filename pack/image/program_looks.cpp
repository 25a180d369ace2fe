#include "program_looks.h"

#include <stdio.h>

#include "../platform/utf.h"
#include "../base/bytes.h"
#include "icon.h"

static const uint32_t typeIcon = 3, typeIconGroup = 14, typeVersion = 16;

static std::string entryLabel(const ResourceEntry& entry) {
  return entry.named ? "\"" + toUtf8(entry.name) + "\"" : std::to_string(entry.id);
}

// The numbered entry `id` of a directory's entries, or null.
static const ResourceEntry* numbered(const std::vector<ResourceEntry>& entries, uint32_t id) {
  for (const ResourceEntry& entry : entries) {
    if (!entry.named && entry.id == id) return &entry;
  }
  return nullptr;
}

// The first resource of `type` in the directory's order (named ones come
// first, as the loader's enumeration and the shell list them), in its first
// language. False with `damage` set when the tree cannot be read, false with
// `damage` empty when the program has no resource of that type.
static bool firstResource(const ResourceTree& tree, uint32_t type, ResourceEntry& name, uint32_t& language,
                          const unsigned char** bytes, size_t* length, std::string& damage) {
  std::vector<ResourceEntry> entries;
  if (!readResourceDirectory(tree, 0, entries)) {
    damage = "the resource directory runs past the end of its section";
    return false;
  }
  const ResourceEntry* kind = numbered(entries, type);
  if (kind == nullptr) return false;
  std::string where = "the resource directory of type " + std::to_string(type);
  if (!kind->directory || !readResourceDirectory(tree, kind->offset, entries)) {
    damage = where + " cannot be read";
    return false;
  }
  if (entries.empty()) return false;
  name = entries[0];
  where = "resource " + std::to_string(type) + "/" + entryLabel(name);
  if (!name.directory || !readResourceDirectory(tree, name.offset, entries) || entries.empty() ||
      entries[0].directory) {
    damage = where + ": its language directory cannot be read";
    return false;
  }
  language = entries[0].id;
  if (!readResourceData(tree, entries[0].offset, bytes, length)) {
    damage = where + ": its data lie outside the file";
    return false;
  }
  return true;
}

// The data of icon `id`, in `language` where the program has it there, else
// in its first language.
static bool iconImage(const ResourceTree& tree, uint32_t id, uint32_t language, std::string& image) {
  std::vector<ResourceEntry> entries;
  if (!readResourceDirectory(tree, 0, entries)) return false;
  const ResourceEntry* kind = numbered(entries, typeIcon);
  if (kind == nullptr || !kind->directory || !readResourceDirectory(tree, kind->offset, entries)) return false;
  const ResourceEntry* icon = numbered(entries, id);
  if (icon == nullptr || !icon->directory || !readResourceDirectory(tree, icon->offset, entries) || entries.empty()) {
    return false;
  }
  const ResourceEntry* chosen = numbered(entries, language);
  if (chosen == nullptr) chosen = &entries[0];
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  if (chosen->directory || !readResourceData(tree, chosen->offset, &bytes, &length)) return false;
  image.assign((const char*)bytes, length);
  return true;
}

// A group (GRPICONDIR: reserved 0, type 1, count, then 14-byte entries that
// end in the icon's id) becomes an .ico: the same header, 16-byte entries that
// end in the image's file offset, then the images. Each entry's size is that
// of the image the program carries, so the images stay byte for byte.
static void readIcon(const ResourceTree& tree, ProgramLooks& looks) {
  ResourceEntry name;
  uint32_t language = 0;
  const unsigned char* group = nullptr;
  size_t length = 0;
  std::string damage;
  if (!firstResource(tree, typeIconGroup, name, language, &group, &length, damage)) {
    looks.iconDamage = damage;
    return;
  }
  std::string where = "the icon group " + entryLabel(name);
  if (length < 6 || readLittle(group, 0, 2) != 0 || readLittle(group, 2, 2) != 1) {
    looks.iconDamage = where + " is not an icon group";
    return;
  }
  size_t count = readLittle(group, 4, 2);
  if (count == 0 || (length - 6) / 14 < count) {
    looks.iconDamage = where + (count == 0 ? " names no image" : " is cut short");
    return;
  }
  std::string directory(group, group + 6), images;
  size_t offset = 6 + 16 * count;
  for (size_t i = 0; i < count; i++) {
    const unsigned char* entry = group + 6 + 14 * i;
    uint32_t id = (uint32_t)readLittle(entry, 12, 2);
    std::string image;
    if (!iconImage(tree, id, language, image)) {
      looks.iconDamage = where + " names icon " + std::to_string(id) + ", which the program does not carry";
      return;
    }
    // A group may name one large image many times over; what it names
    // together cannot be more than the whole file.
    if (images.size() + image.size() > tree.size) {
      looks.iconDamage = where + " names more image data than the program's file holds";
      return;
    }
    directory.append((const char*)entry, 8);
    appendLittle(directory, image.size(), 4);
    appendLittle(directory, offset + images.size(), 4);
    images += image;
  }
  std::string icon = directory + images;
  std::string reason = checkIcon(icon);
  if (!reason.empty()) {
    looks.iconDamage = where + ": " + reason;
    return;
  }
  looks.icon = icon;
  looks.iconImages = count;
}

namespace {
// One node of a version tree: wLength, wValueLength, wType, the key, the
// value at the next multiple of 4, then the children, each at a multiple of 4
// of the resource's start.
struct VersionNode {
  size_t start = 0, end = 0;
  std::u16string key;
  size_t value = 0, valueLength = 0;  // bytes
  size_t children = 0;
};
}  // namespace

static size_t roundUp4(size_t at) { return (at + 3) & ~(size_t)3; }

static bool readNode(const unsigned char* bytes, size_t limit, size_t at, VersionNode& node) {
  if (at > limit || limit - at < 6) return false;
  size_t length = readLittle(bytes, at, 2), valueLength = readLittle(bytes, at + 2, 2);
  bool text = readLittle(bytes, at + 4, 2) == 1;
  if (length < 6 || length > limit - at) return false;
  node.start = at;
  node.end = at + length;
  node.key.clear();
  size_t i = at + 6;
  for (;; i += 2) {
    if (i + 2 > node.end) return false;
    char16_t unit = (char16_t)readLittle(bytes, i, 2);
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  node.value = roundUp4(i + 2);
  if (node.value > node.end) node.value = node.end;
  // A text value's length counts UTF-16 units, but some compilers count
  // bytes: a text is read up to its NUL within the node instead. Nodes with
  // children carry no value.
  node.valueLength = text ? (valueLength != 0 ? node.end - node.value : 0) : valueLength;
  if (node.valueLength > node.end - node.value) return false;
  node.children = roundUp4(node.value + node.valueLength);
  return true;
}

// The children of `parent`, in order; false when one runs past the parent.
static bool readChildren(const unsigned char* bytes, const VersionNode& parent, std::vector<VersionNode>& children) {
  children.clear();
  for (size_t at = parent.children; at < parent.end; at = roundUp4(children.back().end)) {
    VersionNode child;
    if (!readNode(bytes, parent.end, at, child)) return false;
    children.push_back(child);
  }
  return true;
}

static bool sameKey(const std::u16string& key, const char* ascii) { return foldText(key) == foldText(toUtf16(ascii)); }

static std::u16string textValue(const unsigned char* bytes, const VersionNode& node) {
  std::u16string value;
  for (size_t at = node.value; at + 2 <= node.end; at += 2) {
    char16_t unit = (char16_t)readLittle(bytes, at, 2);
    if (unit == 0) break;
    value.push_back(unit);
  }
  return value;
}

void readVersionResource(const unsigned char* bytes, size_t length, ProgramLooks& looks) {
  VersionNode root;
  std::vector<VersionNode> parts, tables, strings;
  if (!readNode(bytes, length, 0, root) || !sameKey(root.key, "VS_VERSION_INFO") || !readChildren(bytes, root, parts)) {
    looks.versionDamage = "the version resource is damaged";
    return;
  }
  looks.hasVersion = true;
  // VS_FIXEDFILEINFO: signature 0xFEEF04BD, structure version, then the file
  // version's high and low 32 bits.
  if (root.valueLength >= 16 && readLittle(bytes, root.value, 4) == 0xFEEF04BDu) {
    uint32_t high = (uint32_t)readLittle(bytes, root.value + 8, 4), low = (uint32_t)readLittle(bytes, root.value + 12, 4);
    uint16_t numbers[4] = {(uint16_t)(high >> 16), (uint16_t)high, (uint16_t)(low >> 16), (uint16_t)low};
    for (int i = 0; i < 4; i++) looks.fileVersion[i] = numbers[i];
    looks.hasFileVersion = true;
  } else if (root.valueLength != 0) {
    looks.versionDamage = "the version resource's fixed part is damaged";
  }
  // The first translation's language and code page name its string table
  // ("040904b0"); without a translation, or a table of that name, the first table.
  std::u16string wanted;
  for (const VersionNode& part : parts) {
    if (!sameKey(part.key, "VarFileInfo") || !readChildren(bytes, part, tables)) continue;
    for (const VersionNode& var : tables) {
      if (sameKey(var.key, "Translation") && var.valueLength >= 4) {
        char name[9];
        snprintf(name, sizeof name, "%04x%04x", (unsigned)readLittle(bytes, var.value, 2),
                 (unsigned)readLittle(bytes, var.value + 2, 2));
        wanted = toUtf16(name);
        break;
      }
    }
  }
  const VersionNode* table = nullptr;
  std::vector<VersionNode> found;
  for (const VersionNode& part : parts) {
    if (!sameKey(part.key, "StringFileInfo")) continue;
    if (!readChildren(bytes, part, tables)) {
      looks.versionDamage = "the version resource's string tables are damaged";
      return;
    }
    found.insert(found.end(), tables.begin(), tables.end());
  }
  for (const VersionNode& candidate : found) {
    if (!wanted.empty() && foldText(candidate.key) == foldText(wanted)) {
      table = &candidate;
      break;
    }
  }
  if (table == nullptr && !found.empty()) table = &found[0];
  if (table == nullptr) return;
  if (!readChildren(bytes, *table, strings)) {
    looks.versionDamage = "the version resource's string table " + toUtf8(table->key) + " is damaged";
    return;
  }
  for (const VersionNode& string : strings) {
    looks.strings.push_back({string.key, textValue(bytes, string)});
    if (sameKey(string.key, "CompanyName")) looks.company = textValue(bytes, string);
    if (sameKey(string.key, "ProductName")) looks.product = textValue(bytes, string);
    if (sameKey(string.key, "FileDescription")) looks.description = textValue(bytes, string);
    if (sameKey(string.key, "LegalCopyright")) looks.copyright = textValue(bytes, string);
  }
}

static void readVersion(const ResourceTree& tree, ProgramLooks& looks) {
  ResourceEntry name;
  uint32_t language = 0;
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  std::string damage;
  if (!firstResource(tree, typeVersion, name, language, &bytes, &length, damage)) {
    looks.versionDamage = damage;
    return;
  }
  readVersionResource(bytes, length, looks);
}

ProgramLooks readProgramLooks(const PeImage& image, const unsigned char* data, size_t size) {
  ProgramLooks looks;
  ResourceTree tree = resourceTree(image, data, size);
  if (!tree.present) return looks;
  if (!tree.readable) {
    looks.iconDamage = looks.versionDamage = "its resource directory lies outside the file";
    return looks;
  }
  readIcon(tree, looks);
  readVersion(tree, looks);
  return looks;
}
