#include "launcher_check.h"

#include <stdio.h>

#include "../../resources/constants_layout.h"
#include "../base/bytes.h"
#include "../image/embedded.h"
#include "../image/launcher_image.h"
#include "../image/launcher_settings.h"
#include "../image/pe.h"
#include "../image/resource_section.h"
#include "../output/block_output.h"
#include "../platform/platform.h"
#include "../platform/utf.h"

// The PE32+ header fields a difference is named by: offsets from the file
// header's start ("PE\0\0" + 4) and from the optional header's.
struct Field {
  size_t offset, length;
  const char* name;
};
static const Field fileHeaderFields[] = {
    {0, 2, "Machine"}, {2, 2, "NumberOfSections"}, {4, 4, "TimeDateStamp"}, {8, 4, "PointerToSymbolTable"},
    {12, 4, "NumberOfSymbols"}, {16, 2, "SizeOfOptionalHeader"}, {18, 2, "Characteristics"},
};
static const Field optionalHeaderFields[] = {
    {0, 2, "Magic"}, {2, 2, "the linker version"}, {4, 4, "SizeOfCode"}, {8, 4, "SizeOfInitializedData"},
    {12, 4, "SizeOfUninitializedData"}, {16, 4, "AddressOfEntryPoint"}, {20, 4, "BaseOfCode"}, {24, 8, "ImageBase"},
    {32, 4, "SectionAlignment"}, {36, 4, "FileAlignment"}, {40, 4, "the operating system version"},
    {44, 4, "the image version"}, {48, 4, "the subsystem version"}, {52, 4, "Win32VersionValue"},
    {56, 4, "SizeOfImage"}, {60, 4, "SizeOfHeaders"}, {64, 4, "CheckSum"}, {68, 2, "Subsystem"},
    {70, 2, "DllCharacteristics"}, {72, 8, "SizeOfStackReserve"}, {80, 8, "SizeOfStackCommit"},
    {88, 8, "SizeOfHeapReserve"}, {96, 8, "SizeOfHeapCommit"}, {104, 4, "LoaderFlags"},
    {108, 4, "NumberOfRvaAndSizes"},
};
static const char* const directoryNames[] = {"export", "import", "resource", "exception", "certificate",
                                             "base relocation", "debug", "architecture", "global pointer",
                                             "thread-local storage", "load configuration", "bound import",
                                             "import address", "delay import", "runtime", "reserved"};
static const size_t checkSumField = 64, dataDirectories = 112, certificateDirectory = 4;

static std::string hex(uint64_t value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llx", (unsigned long long)value);
  return text;
}

// The header field or the section that holds file offset `at`.
static std::string placeOf(const PeImage& image, size_t at) {
  size_t fileHeader = image.optionalOffset - 20;
  if (at < fileHeader) return "the DOS header and stub";
  if (at < image.optionalOffset) {
    for (const Field& field : fileHeaderFields) {
      if (at < fileHeader + field.offset + field.length) return std::string("the file header's ") + field.name;
    }
  }
  if (at < image.optionalOffset + dataDirectories) {
    for (const Field& field : optionalHeaderFields) {
      if (at < image.optionalOffset + field.offset + field.length) {
        return std::string("the optional header's ") + field.name;
      }
    }
  }
  if (at < image.sectionTableOffset) {
    size_t directory = (at - image.optionalOffset - dataDirectories) / 8;
    return std::string("the ") + (directory < 16 ? directoryNames[directory] : "extra") + " directory entry";
  }
  if (at < image.sectionTableOffset + 40 * image.sectionTable.size()) {
    return "the section table's entry of " + image.sectionTable[(at - image.sectionTableOffset) / 40].name;
  }
  for (const PeSection& section : image.sectionTable) {
    if (at >= section.rawOffset && at < (size_t)section.rawOffset + section.rawSize) return "section " + section.name;
  }
  return at < image.headersSize ? "the header's padding" : "the bytes between sections";
}

// The file must hold every section's raw data and the certificate table.
static void checkReach(const PeImage& image, size_t size, std::vector<std::string>& problems) {
  for (const PeSection& section : image.sectionTable) {
    uint64_t end = (uint64_t)section.rawOffset + section.rawSize;
    if (end > size) {
      problems.push_back("image: the file ends at " + std::to_string(size) + " bytes, before the end of section " +
                         section.name + " at " + std::to_string(end));
      return;
    }
  }
  if (image.certificateBytes != 0) {
    uint64_t at = image.certificateOffset;
    if (at + image.certificateBytes > size) {
      problems.push_back("image: the certificate table at " + std::to_string(at) + " of " +
                         std::to_string(image.certificateBytes) + " bytes ends past the file's end at " +
                         std::to_string(size));
    }
  }
}

static const PeSection* sectionNamed(const PeImage& image, const char* name) {
  for (const PeSection& section : image.sectionTable) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

static const uint32_t typeIcon = 3, typeIconGroup = 14, typeVersion = 16, typeManifest = 24;

static size_t alignTo4(size_t value) { return (value + 3) & ~(size_t)3; }

// The text leaves of a version resource's tree (its string table), and the
// file version of its fixed part. Each node: length, value length, type
// (1 text, 0 binary), a key ended by 0, then the value and the children, each
// at a multiple of 4.
static void readVersionNode(const unsigned char* node, size_t room, int depth, LauncherSettings& settings,
                            std::u16string* strings) {
  if (room < 6 || depth > 4) return;
  size_t length = readLittle(node, 0, 2), valueLength = readLittle(node, 2, 2);
  bool text = readLittle(node, 4, 2) == 1;
  if (length < 6 || length > room) return;
  std::u16string key;
  size_t at = 6;
  for (; at + 2 <= length && readLittle(node, at, 2) != 0; at += 2) key.push_back((char16_t)readLittle(node, at, 2));
  size_t value = alignTo4(at + 2), valueBytes = text ? 2 * valueLength : valueLength;
  if (value + valueBytes > length) return;
  if (key == u"VS_VERSION_INFO" && valueBytes >= 16) {
    uint32_t high = (uint32_t)readLittle(node, value + 8, 4), low = (uint32_t)readLittle(node, value + 12, 4);
    uint16_t numbers[4] = {(uint16_t)(high >> 16), (uint16_t)high, (uint16_t)(low >> 16), (uint16_t)low};
    for (int i = 0; i < 4; i++) settings.versionNumbers[i] = numbers[i];
  }
  if (text && valueLength > 0) {
    std::u16string content;
    for (size_t i = 0; i + 1 < valueLength; i++) content.push_back((char16_t)readLittle(node, value + 2 * i, 2));
    static const char16_t* const keys[] = {u"InternalName", u"LegalCopyright", u"OriginalFilename",
                                           u"FileDescription", u"FileVersion", u"ProductVersion"};
    bool known = key == u"CompanyName" || key == u"ProductName";  // the constants hold them
    for (int i = 0; i < 6; i++) {
      if (key == keys[i]) strings[i] = content, known = true;
    }
    if (!known) settings.otherStrings.push_back({key, content});
  }
  for (size_t child = alignTo4(value + valueBytes); child + 6 <= length;) {
    size_t childLength = readLittle(node, child, 2);
    if (childLength == 0) break;
    readVersionNode(node + child, length - child, depth + 1, settings, strings);
    child = alignTo4(child + childLength);
  }
}

// The .ico file that the icon group and its icons were made of: the group's
// header and entries, with each image's offset in place of its number.
static bool readIconFile(const PeImage& image, const unsigned char* data, size_t size, std::string& icon) {
  const unsigned char* group = nullptr;
  size_t groupLength = 0;
  if (!findResource(image, data, size, typeIconGroup, &group, &groupLength) || groupLength < 6) return false;
  size_t count = readLittle(group, 4, 2);
  if (groupLength < 6 + 14 * count) return false;
  icon.assign((const char*)group, 6);
  std::string images;
  for (size_t i = 0; i < count; i++) {
    const unsigned char* entry = group + 6 + 14 * i;
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (!findResource(image, data, size, typeIcon, (uint32_t)readLittle(entry, 12, 2), &bytes, &length)) return false;
    if (images.size() + length > size) return false;  // one large image named many times over
    icon.append((const char*)entry, 12);
    appendLittle(icon, 6 + 16 * count + images.size(), 4);
    images.append((const char*)bytes, length);
  }
  icon += images;
  return true;
}

// The settings behind the file's .rsrc (icon, version strings), for the
// section to be made again from them; false when it lacks one. The manifest
// is the packer's own, so it is not taken from the file.
static bool readResources(const PeImage& image, const unsigned char* data, size_t size, LauncherSettings& settings) {
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  if (!readIconFile(image, data, size, settings.iconBytes)) return false;
  if (!findResource(image, data, size, typeVersion, &bytes, &length)) return false;
  std::u16string strings[6];
  readVersionNode(bytes, length, 0, settings, strings);
  settings.fileVersionText = strings[4];
  settings.productVersion = strings[5];
  settings.internalName = toUtf8(strings[0]);
  settings.copyright = strings[1];
  settings.originalFilename = toUtf8(strings[2]);
  settings.description = strings[3];
  return findResource(image, data, size, typeManifest, &bytes, &length);
}

// The launcher written again, but for its block: the bytes before it and after it.
struct Rebuilt {
  std::string head, tail;
  uint64_t size = 0;
  unsigned char at(uint64_t offset, const AttachedBlock& block) const {
    if (offset < head.size()) return (unsigned char)head[(size_t)offset];
    return (unsigned char)tail[(size_t)(offset - block.offset - block.length)];
  }
};

// This packer's launcher around the file's block, constants and resources,
// or false when the file is not one of this packer's layout.
static bool rebuild(const PeImage& image, const unsigned char* data, size_t size, const AttachedBlock& block,
                    bool console, Rebuilt& rebuilt, std::vector<std::string>& problems) {
  LauncherImage launcher = loadLauncherImage(console);
  const PeSection* resources = sectionNamed(image, ".rsrc");
  if (attachedDataOffset(launcher) != block.offset || resources == nullptr || !block.hasConstants) return false;
  // .rsrc made again from the icon and version strings it holds and the
  // packer's manifest; without them, as found (its bytes for its own address, placed unchanged).
  LauncherSettings settings;
  settings.spec = block.spec;
  settings.company = block.company;
  settings.product = block.product;
  settings.version = block.version;
  settings.errorDialog = (block.options & QUARLO_OPTION_ERROR_DIALOG) != 0;
  settings.unpackWindow = (block.options & QUARLO_OPTION_UNPACK_WINDOW) != 0;
  settings.keepBuilds = block.keptBuilds;
  settings.quickCheck = (block.options & QUARLO_OPTION_QUICK_CHECK) != 0;
  ResourceSection section;
  if (readResources(image, data, size, settings)) {
    section = resourceSection(settings, embeddedManifest());
  } else {
    problems.push_back("image: the .rsrc section does not hold the icon group, version resource and manifest "
                       "that this packer writes");
    uint64_t end = (uint64_t)resources->rawOffset + resources->virtualSize;
    if (resources->virtualSize > resources->rawSize || end > size) return false;
    section.bytes.assign((const char*)data + resources->rawOffset, resources->virtualSize);
  }

  FILE* out = openScratchFile();
  if (out == NULL) return false;
  writeLauncherHead(out, "the launcher written again", launcher);
  // The block is the file's own: only its sums go into the rebuild, which
  // leaves its place empty, and only the bytes around it are read back.
  BlockOutput summed;
  writeBlockBytes(summed, data + block.offset, (size_t)block.length);
  WrittenBlock written;
  written.length = block.length;
  written.sums = summed.sums;
  written.streamLength = block.streamLength;
  written.spec = block.spec;
  written.buildIdInSpec = (block.options & QUARLO_OPTION_BUILD_ID_IN_SPEC) != 0;
  written.buildIdNumber = block.buildIdNumber;
  finishLauncher(out, "the launcher written again", launcher, settings, section, written);
  uint64_t blockEnd = block.offset + block.length;
  rebuilt.head.assign(block.offset, '\0');
  bool read = seekFile(out, 0) && fread(&rebuilt.head[0], 1, rebuilt.head.size(), out) == rebuilt.head.size();
  if (read && seekFile(out, blockEnd)) {
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, out)) > 0) rebuilt.tail.append(buffer, got);
    read = ferror(out) == 0;
  }
  fclose(out);
  rebuilt.size = blockEnd + rebuilt.tail.size();
  return read && !rebuilt.tail.empty();
}

// The offsets where the file differs from the rebuild, one line per field or section.
static void compareWithRebuild(const PeImage& image, const unsigned char* data, size_t size, const Rebuilt& rebuilt,
                               const AttachedBlock& block, std::vector<std::string>& problems) {
  uint64_t ignored[][2] = {{image.optionalOffset + checkSumField, 4},
                         {image.optionalOffset + dataDirectories + 8 * certificateDirectory, 8},
                         {block.offset, block.length}};  // the block is the file's own
  std::string lastPlace;
  uint64_t common = size < rebuilt.size ? size : rebuilt.size;
  for (uint64_t at = 0; at < common; at++) {
    bool skip = false;
    for (auto& range : ignored) {
      if (at >= range[0] && at < range[0] + range[1]) {
        at = range[0] + range[1] - 1;
        skip = true;
      }
    }
    if (skip || data[at] == rebuilt.at(at, block)) continue;
    std::string place = placeOf(image, (size_t)at);
    if (place == lastPlace) continue;
    lastPlace = place;
    problems.push_back("image: " + place + " differs from this packer's launcher (first at offset " + hex(at) + ")");
  }
  if (size < rebuilt.size) {
    if (problems.empty()) {
      problems.push_back("image: the file is cut short: " + std::to_string(size) + " of " +
                         std::to_string(rebuilt.size) + " bytes");
    }
    return;
  }
  // Past the launcher only the certificate table a signing tool appends.
  uint64_t tableAt = image.certificateOffset;
  bool signedRest = image.certificateBytes != 0 && tableAt == rebuilt.size &&
                    tableAt + image.certificateBytes == size;
  if (size > rebuilt.size && !signedRest) {
    problems.push_back("image: " + std::to_string(size - rebuilt.size) +
                       " bytes follow the launcher's end that are not its certificate table");
  } else if (size == rebuilt.size && image.certificateBytes != 0) {
    problems.push_back("image: the certificate directory entry names a table that the file does not hold");
  }
}

ImageVerdict checkLauncherImage(const unsigned char* data, size_t size, const AttachedBlock& block,
                                const std::string& packer) {
  ImageVerdict verdict;
  PeImage image = readPeImage(data, size);
  if (!image.hasMz && block.offset == 0) {
    verdict.kind = "attached data alone: no launcher image to check";
    return verdict;
  }
  if (!image.valid) {
    verdict.kind = "not a PE image";
    verdict.problems.push_back("image: the PE headers do not parse");
    return verdict;
  }
  checkReach(image, size, verdict.problems);
  bool console = image.subsystem == 3;
  Rebuilt rebuilt;
  if (image.magic != 0x20B || (image.subsystem != 2 && image.subsystem != 3) ||
      !rebuild(image, data, size, block, console, rebuilt, verdict.problems)) {
    verdict.kind = "launcher not written by this packer: image checks only";
    return verdict;
  }
  std::string which = std::string(console ? "the console" : "the GUI") + " launcher of " + packer;
  verdict.ofThisPacker = true;
  compareWithRebuild(image, data, size, rebuilt, block, verdict.problems);
  verdict.kind = which + (verdict.problems.empty() ? ", byte for byte" : ", changed after it was written");
  return verdict;
}

void checkPackedStream(const AttachedBlock& block, const std::string& buildId, uint64_t streamBytes,
                       std::vector<std::string>& problems) {
  if ((block.options & QUARLO_OPTION_BUILD_ID_IN_SPEC) != 0 &&
      toUtf8(block.spec).find(buildId) == std::string::npos) {
    problems.push_back("image: the spec \"" + toUtf8(block.spec) + "\" does not name the build id of the attached data (" +
                       buildId + "): the launcher carries the block of another build, and would unpack it into "
                       "that build's folder");
  }
  if (block.streamLength != streamBytes) {
    problems.push_back("image: the constants give the file stream as " + std::to_string(block.streamLength) +
                       " bytes, and the attached data holds " + std::to_string(streamBytes) +
                       ": the block is not the one the launcher was written with");
  }
}
