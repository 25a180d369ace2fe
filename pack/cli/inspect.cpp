#include "inspect.h"

#include "../../resources/constants_layout.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <vector>

#include "../image/embedded.h"
#include "../image/icon.h"
#include "../image/pe.h"
#include "../image/program_looks.h"
#include "../output/fail.h"
#include "../output/files.h"
#include "../platform/utf.h"
#include "../stream/build_id.h"
#include "../stream/bytes.h"
#include "../stream/locate.h"
#include "../stream/reader.h"
#include "../tree/names.h"

namespace {
struct Launcher {
  MappedFile file;
  AttachedBlock block;
  PeImage image;
};
}  // namespace

static Launcher openLauncher(const std::string& path) {
  Launcher launcher;
  if (!mapFile(path, launcher.file)) failInput(path + ": " + strerror(errno));
  std::string reason;
  if (!locateAttachedData(launcher.file.data, launcher.file.size, launcher.block, reason)) {
    failInput(path + ": " + reason);
  }
  launcher.image = readPeImage(launcher.file.data, launcher.file.size);
  return launcher;
}

static const unsigned char* frameOf(const Launcher& launcher) {
  return launcher.file.data + launcher.block.offset + 3;
}

// Everything --verify checks beyond the stream's own structure: names that
// stay inside the target folder and that Windows can tell apart.
static StreamTotals checkLauncher(const Launcher& launcher, const std::string& path) {
  std::set<std::u16string> folded;
  StreamVisitor visitor;
  uint64_t index = 0;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) {
    index++;
    std::string shown = "entry " + std::to_string(index) + " (" + toUtf8(name) + ")";
    std::string reason = checkContainedName(name);
    if (!reason.empty()) failInput(path + ": " + shown + ": the name would leave the target folder: " + reason);
    std::string utf8;
    if (!encodeUtf8(name, utf8, true)) failInput(path + ": " + shown + ": the name is not valid UTF-16");
    if (!folded.insert(foldText(name)).second) {
      failInput(path + ": " + shown + ": an earlier entry has the same name, ignoring case");
    }
  };
  StreamTotals totals = walkStream(frameOf(launcher), launcher.block.frameLength, visitor, path);
  if (totals.entries == 0) failInput(path + ": the attached data is damaged: the stream holds no program to run");
  return totals;
}

// Whether a signing tool added certificates; checking them is that tool's job.
static std::string signatureText(const Launcher& launcher) {
  if (!launcher.image.valid || launcher.image.certificateBytes == 0) return "none";
  return "signed: a certificate table of " + std::to_string(launcher.image.certificateBytes) +
         " bytes (check it with osslsigncode verify or signtool verify)";
}

// The first entry's bytes: the main program, whose looks the launcher's are compared with.
static std::string mainProgramOf(const Launcher& launcher, const std::string& path) {
  std::string bytes;
  uint64_t index = 0;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string&, uint64_t, uint32_t) { index++; };
  visitor.content = [&](const unsigned char* data, size_t length) {
    if (index == 1) bytes.append((const char*)data, length);
  };
  walkStream(frameOf(launcher), launcher.block.frameLength, visitor, path);
  return bytes;
}

// An icon's images with their directory entries, without the file offsets
// that place them in one .ico or another.
static std::vector<std::string> iconImages(const std::string& icon) {
  std::vector<std::string> images;
  // The reads below take offsets and lengths from the icon itself and rely on this check; an icon
  // that fails it counts as having no images.
  if (!checkIcon(icon).empty()) return images;
  for (size_t i = 0, count = readLittle(icon, 4, 2); i < count; i++) {
    // A 6-byte header comes before 16-byte entries. Entry 1 starts at 22, with its image's length
    // at 30 and its file offset at 34; the 12 bytes kept end just before that offset.
    size_t entry = 6 + 16 * i;
    images.push_back(icon.substr(entry, 12) + icon.substr(readLittle(icon, entry + 12, 4), readLittle(icon, entry + 8, 4)));
  }
  return images;
}

// Where a field of the launcher's looks came from, told by comparing it with
// the main program it carries and with what the field takes without either.
static void printField(const char* field, const std::string& value, bool sameAsProgram, bool sameAsFallback,
                       const char* fallback) {
  // The order decides ties: a value that equals both the program's and the fallback is told as the
  // program's. The origin is inferred from equality alone, so a value typed at packing that
  // happens to match is told the same way.
  const char* origin = sameAsProgram ? "the main program's" : sameAsFallback ? fallback : "given when packed";
  printf("%-10s %s  (%s)\n", field, value.c_str(), origin);
}

static void printText(const char* field, const std::u16string& value, const std::u16string& program,
                      const std::u16string& fallback, const char* fallbackName = "the built-in default") {
  printField(field, value.empty() ? "(none)" : toUtf8(value), !program.empty() && value == program, value == fallback,
             fallbackName);
}

static std::u16string versionText(const uint16_t numbers[4]) {
  std::string text;
  for (int i = 0; i < 4; i++) text += (i ? "." : "") + std::to_string(numbers[i]);
  return toUtf16(text);
}

static void printLooks(const Launcher& launcher, const std::string& path) {
  ProgramLooks own = readProgramLooks(launcher.image, launcher.file.data, launcher.file.size);
  std::string program = mainProgramOf(launcher, path);
  const unsigned char* data = (const unsigned char*)program.data();
  ProgramLooks main = readProgramLooks(readPeImage(data, program.size()), data, program.size());
  std::vector<std::string> images = iconImages(own.icon);
  printField("icon", std::to_string(images.size()) + " images", !main.icon.empty() && images == iconImages(main.icon),
             images == iconImages(embeddedDefaultIcon()), "Quarlo's own, the built-in default");
  std::string name = nameOf(path);
  if (name.size() > 4 && foldText(toUtf16(name.substr(name.size() - 4))) == foldText(u".exe")) {
    name.resize(name.size() - 4);
  }
  printText("company", launcher.block.company, main.company, u"Quarlo");
  printText("product", launcher.block.product, main.product, toUtf16(name), "the built-in default, the file's name");
  printText("description", own.description, main.description, launcher.block.product, "as the product");
  printText("copyright", own.copyright, main.copyright, u"");
  printText("version", launcher.block.version, main.hasFileVersion ? versionText(main.fileVersion) : u"", u"1.0.0.0");
}

int listLauncher(const std::string& path) {
  Launcher launcher = openLauncher(path);
  printf("launcher   %s\n", path.c_str());
  if (launcher.block.hasConstants) {
    printf("spec       %s\n", toUtf8(launcher.block.spec).c_str());
    if (launcher.image.valid) {
      printLooks(launcher, path);
    } else {
      printf("company    %s\n", toUtf8(launcher.block.company).c_str());
      printf("product    %s\n", toUtf8(launcher.block.product).c_str());
      printf("version    %s\n", toUtf8(launcher.block.version).c_str());
    }
    uint32_t options = launcher.block.options;
    printf("errors     %s\n", options & QUARLO_OPTION_ERROR_DIALOG ? "a message box when no stream reaches a reader"
                                                                  : "on the standard streams only");
    printf("window     %s\n", options & QUARLO_OPTION_UNPACK_WINDOW ? "while a long first start unpacks" : "none");
    if (launcher.block.keptBuilds == 0) printf("old builds kept\n");
    else printf("old builds removed but the %u most recent\n", (unsigned)launcher.block.keptBuilds);
    printf("stream     %llu bytes\n", (unsigned long long)launcher.block.streamLength);
  } else {
    printf("constants  (not found next to the attached data)\n");
  }
  printf("subsystem  %s\n", launcher.image.valid ? subsystemName(launcher.image.subsystem).c_str() : "(not a PE image)");
  printf("signature  %s\n", signatureText(launcher).c_str());
  printf("attached   %llu bytes at offset 0x%llx\n", (unsigned long long)launcher.block.length,
         (unsigned long long)launcher.block.offset);
  printf("build id   %s\n", buildIdOfFrames(frameOf(launcher), launcher.block.frameLength).c_str());
  printf("\n%12s  %-8s  %s\n", "size", "checksum", "name");
  StreamVisitor visitor;
  visitor.beginEntry = [](const std::u16string& name, uint64_t size, uint32_t checksum) {
    printf("%12llu  %08x  %s\n", (unsigned long long)size, checksum, toUtf8(name).c_str());
  };
  StreamTotals totals = walkStream(frameOf(launcher), launcher.block.frameLength, visitor, path);
  printf("\n%llu files, %llu bytes; stream %llu bytes, window 2^%d\n", (unsigned long long)totals.entries,
         (unsigned long long)totals.contentBytes, (unsigned long long)totals.streamBytes, totals.windowLog);
  unmapFile(launcher.file);
  return 0;
}

int verifyLauncher(const std::string& path, bool quiet) {
  Launcher launcher = openLauncher(path);
  StreamTotals totals = checkLauncher(launcher, path);
  if (!quiet) {
    printf("%s: ok: %llu files, %llu bytes, every checksum, the terminator and the length trailer match\n",
           path.c_str(), (unsigned long long)totals.entries, (unsigned long long)totals.contentBytes);
    if (launcher.image.certificateBytes != 0) printf("signature  %s\n", signatureText(launcher).c_str());
  }
  unmapFile(launcher.file);
  return 0;
}

static void writeAll(FILE* file, const unsigned char* bytes, size_t length, const std::string& path) {
  // A short write ends the run with the system's reason. A piece of length zero passes, since zero
  // bytes are then written as asked.
  if (fwrite(bytes, 1, length, file) != length) failErrno(path + ": cannot write");
}

int extractLauncher(const std::string& path, const std::string& folder, bool quiet) {
  Launcher launcher = openLauncher(path);
  // The whole stream is checked first, so a damaged launcher writes nothing.
  checkLauncher(launcher, path);
  if (!makeFolders(folder)) failErrno(folder + ": cannot create the folder");

  FILE* file = NULL;
  std::string target;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) {
    std::string relative;
    encodeUtf8(name, relative, true);
    for (char& byte : relative) {
      if (byte == '\\') byte = '/';
    }
    target = folder + "/" + relative;
    if (!makeFolders(folderOf(target))) failErrno(folderOf(target) + ": cannot create the folder");
    file = openFile(target, openWrite);
    if (file == NULL) failErrno(target + ": cannot create");
  };
  visitor.content = [&](const unsigned char* bytes, size_t length) { writeAll(file, bytes, length, target); };
  visitor.endEntry = [&]() {
    if (fclose(file) != 0) failErrno(target + ": cannot write");
    file = NULL;
  };
  StreamTotals totals = walkStream(frameOf(launcher), launcher.block.frameLength, visitor, path);
  if (!quiet) {
    printf("extracted %llu files, %llu bytes into %s\n", (unsigned long long)totals.entries,
           (unsigned long long)totals.contentBytes, folder.c_str());
  }
  unmapFile(launcher.file);
  return 0;
}
