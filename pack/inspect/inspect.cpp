#include "inspect.h"

#include "../../resources/constants_layout.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

#include "../base/bytes.h"
#include "../base/error.h"
#include "../base/paths.h"
#include "../base/standard.h"
#include "../base/tool_version.h"
#include "../image/embedded.h"
#include "../image/icon.h"
#include "../image/pe.h"
#include "../image/program_looks.h"
#include "../platform/platform.h"
#include "../platform/utf.h"
#include "../stream/build_id.h"
#include "../stream/format.h"
#include "../stream/locate.h"
#include "../stream/reader.h"
#include "../image/main_image.h"
#include "../tree/names.h"
#include "launcher_check.h"

// An inspection ends with 2 when it found a problem: the launcher would fail
// on a user's machine, or it is no launcher at all.
static const int problemsFound = 2;

namespace {
struct Launcher {
  std::string path;
  MappedFile file;
  AttachedBlock block;
  bool located = false;
  std::string locateProblem;
  PeImage image;
};

// What the judge tells as it goes: every problem, and the entries walked.
struct Judgement {
  std::function<void(const std::string& problem)> problem;
  std::function<void(const std::u16string& name, uint64_t size, uint32_t checksum)> entry;
  uint64_t problems = 0;
  ImageVerdict image;
  StreamTotals totals;
};
}  // namespace

static Launcher openLauncher(const std::string& path) {
  Launcher launcher;
  launcher.path = path;
  if (!mapFile(path, launcher.file)) failInput(path + ": " + strerror(errno));
  launcher.located = locateAttachedData(launcher.file.data, launcher.file.size, launcher.block, launcher.locateProblem);
  launcher.image = readPeImage(launcher.file.data, launcher.file.size);
  return launcher;
}

static const unsigned char* frameOf(const Launcher& launcher) {
  return launcher.file.data + launcher.block.offset + attachedSignatureSize;
}

static std::string problemCount(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " problem" : " problems");
}

static std::string packerName() { return std::string("quarlo-pack ") + toolVersion; }

// The most of the main program the inspector holds in memory.
static const uint64_t largestComparedProgram = 64ull << 20;

// The first entry is the program the launcher starts: judged as a pack
// judges --main, from its first bytes (its headers lie there).
static void checkMainEntry(const Launcher& launcher, const std::u16string& name, const std::string& head,
                           const std::function<void(const std::string&)>& report) {
  MainImageVerdict verdict = checkMainImage((const unsigned char*)head.data(), head.size());
  if (!verdict.problem.empty()) report(entryLabel(0, name) + ": the launcher cannot start it: " + verdict.problem);
  for (const std::string& warning : verdict.warnings) warn(launcher.path + ": " + entryLabel(0, name) + ": " + warning);
}

// The one judge of --list, --verify and --extract: the checks the launcher
// makes as it unpacks (frame, checksums, terminator, trailer, its name
// guard), the rules for names Windows cannot hold or tell apart, the main
// program, and the image, its constants those of the block it carries.
// Problems are told as they are found, so no list of them, and no name, is
// held.
static void judge(const Launcher& launcher, Judgement& judgement) {
  auto report = [&](const std::string& problem) {
    judgement.problems++;
    if (judgement.problem) judgement.problem(problem);
  };
  if (!launcher.located) {
    report(launcher.locateProblem);
    return;
  }
  judgement.image = checkLauncherImage(launcher.file.data, launcher.file.size, launcher.block, packerName());
  for (const std::string& problem : judgement.image.problems) report(problem);

  ClashFinder clashes;
  uint64_t index = 0;
  auto offer = [&](const std::u16string& name) {
    offerName(clashes, index, name, [&](uint64_t entry, const NameClash& clash) {
      report(entryLabel(entry, name) + " and entry " + std::to_string(clash.entry + 1) + ": " +
             (clash.fileAndFolder ? "one names as a folder what the other names as a file"
                                  : "one name to Windows, which ignores case and reads / as \\"));
    });
  };
  std::u16string mainName;
  std::string mainHead;
  bool mainRead = false;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t size, uint32_t checksum) {
    if (judgement.entry) judgement.entry(name, size, checksum);
    std::string reason = streamNameProblem(name);
    if (!reason.empty()) report(entryLabel(index, name) + ": " + reason);
    else offer(name);
    if (index == 0) mainName = name;
    index++;
  };
  visitor.content = [&](const unsigned char* bytes, size_t length) {
    size_t room = (size_t)largestComparedProgram - mainHead.size();
    if (index == 1) mainHead.append((const char*)bytes, length < room ? length : room);
  };
  visitor.endEntry = [&]() { mainRead = mainRead || index == 1; };
  visitor.problem = report;
  judgement.totals = walkStream(frameOf(launcher), launcher.block.frameLength, visitor);
  if (mainRead) checkMainEntry(launcher, mainName, mainHead, report);
  if (!judgement.totals.damage.empty()) report("the attached data is damaged: " + judgement.totals.damage);
  else if (judgement.totals.entries == 0) report("the attached data holds no program to run");
  if (judgement.totals.damage.empty() && judgement.image.ofThisPacker) {
    std::vector<std::string> problems;
    checkPackedStream(launcher.block, buildIdOfFrames(frameOf(launcher), launcher.block.frameLength),
                      judgement.totals.streamBytes, problems);
    for (const std::string& problem : problems) report(problem);
  }
  // More paths than one ledger holds: the names again, one part of the paths per walk.
  StreamVisitor names;
  names.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) {
    if (streamNameProblem(name).empty()) offer(name);
    index++;
  };
  while (judgement.totals.damage.empty() && nextWalk(clashes)) {
    index = 0;
    walkStream(frameOf(launcher), launcher.block.frameLength, names);
  }
}

// Whether a signing tool added certificates; checking them is that tool's job.
static std::string signatureText(const Launcher& launcher) {
  if (!launcher.image.valid || launcher.image.certificateBytes == 0) return "none";
  return "signed: a certificate table of " + std::to_string(launcher.image.certificateBytes) +
         " bytes (check it with osslsigncode verify or signtool verify)";
}

// The first entry's bytes: the main program, whose looks the launcher's are
// compared with. A main program larger than the inspector's memory bound is
// not held: its looks then count as unknown.
static std::string mainProgramOf(const Launcher& launcher) {
  std::string bytes;
  uint64_t index = 0;
  bool held = false;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string&, uint64_t size, uint32_t) {
    index++;
    held = index == 1 && size <= largestComparedProgram;
  };
  visitor.content = [&](const unsigned char* data, size_t length) {
    if (held) bytes.append((const char*)data, length);
  };
  walkStream(frameOf(launcher), launcher.block.frameLength, visitor);
  return bytes;
}

// An icon's images with their directory entries, without the file offsets
// that place them in one .ico or another.
static std::vector<std::string> iconImages(const std::string& icon) {
  std::vector<std::string> images;
  if (!checkIcon(icon).empty()) return images;
  for (size_t i = 0, count = readLittle(icon, 4, 2); i < count; i++) {
    size_t entry = 6 + 16 * i;
    images.push_back(icon.substr(entry, 12) + icon.substr(readLittle(icon, entry + 12, 4), readLittle(icon, entry + 8, 4)));
  }
  return images;
}

// Where a field of the launcher's looks came from, told by comparing it with
// the main program it carries and with what the field takes without either.
static LauncherLook lookOf(const std::string& field, const char* key, const std::string& value, bool sameAsProgram,
                           bool sameAsFallback, const char* fallback, const char* fallbackWord) {
  LauncherLook look = {field, key, value, "", ""};
  look.said = sameAsProgram ? "the main program's" : sameAsFallback ? fallback : "given when packed";
  look.from = sameAsProgram ? "main program" : sameAsFallback ? fallbackWord : "launcher";
  return look;
}

static LauncherLook textLook(const char* field, const char* key, const std::u16string& value,
                             const std::u16string& program, const std::u16string& fallback,
                             const char* fallbackName = "the built-in default", const char* fallbackWord = "default") {
  return lookOf(field, key, toUtf8(value), !program.empty() && value == program, value == fallback, fallbackName,
                fallbackWord);
}

static std::u16string versionText(const uint16_t numbers[4]) {
  std::string text;
  for (int i = 0; i < 4; i++) text += (i ? "." : "") + std::to_string(numbers[i]);
  return toUtf16(text);
}

static std::vector<LauncherLook> launcherLooks(const Launcher& launcher, const std::string& path) {
  std::vector<LauncherLook> looks;
  ProgramLooks own = readProgramLooks(launcher.image, launcher.file.data, launcher.file.size);
  std::string program = mainProgramOf(launcher);
  const unsigned char* data = (const unsigned char*)program.data();
  ProgramLooks main = readProgramLooks(readPeImage(data, program.size()), data, program.size());
  std::vector<std::string> images = iconImages(own.icon);
  std::string count = std::to_string(images.size()) + (images.size() == 1 ? " image" : " images");
  looks.push_back(lookOf("icon", "icon", count, !main.icon.empty() && images == iconImages(main.icon),
                         images == iconImages(embeddedDefaultIcon()), "Quarlo's own, the built-in default", "default"));
  std::string name = withoutExe(nameOf(path));
  looks.push_back(textLook("company", "company", launcher.block.company, main.company, u""));
  looks.push_back(textLook("product", "product", launcher.block.product, main.product, toUtf16(name),
                           "the built-in default, the file's name"));
  looks.push_back(textLook("description", "description", own.description, main.description, launcher.block.product,
                           "as the product", "product"));
  looks.push_back(textLook("copyright", "copyright", own.copyright, main.copyright, u""));
  looks.push_back(textLook("version", "app-version", launcher.block.version,
                           main.hasFileVersion ? versionText(main.fileVersion) : u"", u"1.0.0.0"));
  // The texts of the version resource beside the constants, each told by the
  // main program's text of the same key.
  auto stringOf = [](const ProgramLooks& looks, const std::u16string& key) {
    for (const auto& string : looks.strings) {
      if (foldText(string.first) == foldText(key)) return string.second;
    }
    return std::u16string();
  };
  looks.push_back(textLook("file version", "file-version", stringOf(own, u"FileVersion"), stringOf(main, u"FileVersion"),
                           launcher.block.version, "as the file version", "file version"));
  looks.push_back(textLook("product version", "product-version", stringOf(own, u"ProductVersion"),
                           stringOf(main, u"ProductVersion"), launcher.block.version, "as the file version",
                           "file version"));
  static const char16_t* const madeKeys[] = {u"CompanyName",    u"ProductName",      u"FileDescription",
                                             u"LegalCopyright", u"FileVersion",      u"ProductVersion",
                                             u"OriginalFilename", u"InternalName"};
  for (const auto& string : own.strings) {
    bool made = false;
    for (const char16_t* key : madeKeys) made = made || foldText(string.first) == foldText(key);
    if (made) continue;
    looks.push_back(lookOf(toUtf8(string.first), "version-string", toUtf8(string.second),
                           string.second == stringOf(main, string.first), false, "", ""));
  }
  return looks;
}

static void printLooks(const std::vector<LauncherLook>& looks) {
  for (const LauncherLook& look : looks) {
    std::string value = look.value.empty() ? "(none)" : look.value;
    printf("%-10s %s  (%s)\n", look.field.c_str(), value.c_str(), look.said.c_str());
  }
}

int listLauncher(const std::string& path) {
  Launcher launcher = openLauncher(path);
  printf("launcher   %s\n", path.c_str());
  if (launcher.located && launcher.block.hasConstants) {
    printf("spec       %s\n", toUtf8(launcher.block.spec).c_str());
    if (launcher.image.valid) {
      printLooks(launcherLooks(launcher, path));
    } else {
      printf("company    %s\n", toUtf8(launcher.block.company).c_str());
      printf("product    %s\n", toUtf8(launcher.block.product).c_str());
      printf("version    %s\n", toUtf8(launcher.block.version).c_str());
    }
    uint32_t options = launcher.block.options;
    printf("errors     %s\n", options & QUARLO_OPTION_ERROR_DIALOG ? "a message box when no stream reaches a reader"
                                                                  : "on the standard streams only");
    printf("window     %s\n", options & QUARLO_OPTION_UNPACK_WINDOW ? "while a long first start unpacks" : "none");
    printf("warm check %s\n", options & QUARLO_OPTION_QUICK_CHECK
                                  ? "each file's size and last-write time against a record (--quick-check)"
                                  : "each file's CRC-32");
    if (launcher.block.keptBuilds == 0) printf("old builds kept\n");
    else printf("old builds removed but the %u most recent\n", (unsigned)launcher.block.keptBuilds);
    printf("stream     %llu bytes\n", (unsigned long long)launcher.block.streamLength);
  } else if (launcher.located) {
    printf("constants  (not found next to the attached data)\n");
  }
  printf("subsystem  %s\n", launcher.image.valid ? subsystemName(launcher.image.subsystem).c_str() : "(not a PE image)");
  printf("signature  %s\n", signatureText(launcher).c_str());
  if (launcher.located) {
    printf("attached   %llu bytes at offset 0x%llx\n", (unsigned long long)launcher.block.length,
           (unsigned long long)launcher.block.offset);
    printf("build id   %s\n", buildIdOfFrames(frameOf(launcher), launcher.block.frameLength).c_str());
  }
  bool header = false;
  Judgement judgement;
  auto printHeader = [&]() {
    if (!header) printf("\n%12s  %-8s  %s\n", "size", "checksum", "name");
    header = true;
  };
  judgement.entry = [&](const std::u16string& name, uint64_t size, uint32_t checksum) {
    printHeader();
    printf("%12llu  %08x  %s\n", (unsigned long long)size, checksum, describeBytes(toUtf8(name)).c_str());
  };
  judgement.problem = [&](const std::string& problem) { printf("   problem    %s\n", problem.c_str()); };
  judge(launcher, judgement);
  if (launcher.located) {
    const StreamTotals& totals = judgement.totals;
    printf("\n%llu files, %llu bytes; stream %llu bytes, window 2^%d\n", (unsigned long long)totals.entries,
           (unsigned long long)totals.contentBytes, (unsigned long long)totals.streamBytes, totals.windowLog);
    printf("image      %s\n", judgement.image.kind.c_str());
  }
  if (judgement.problems != 0) printf("verdict    %s\n", problemCount(judgement.problems).c_str());
  unmapFile(launcher.file);
  return judgement.problems == 0 ? 0 : problemsFound;
}

LauncherFindings judgeLauncherFile(const std::string& path, const FindingsListener& listener) {
  Launcher launcher = openLauncher(path);
  LauncherFindings findings;
  findings.located = launcher.located;
  findings.fileSize = launcher.file.size;
  findings.block = launcher.block;
  findings.image = launcher.image;
  if (launcher.located) findings.buildId = buildIdOfFrames(frameOf(launcher), launcher.block.frameLength);
  if (launcher.located && launcher.block.hasConstants && launcher.image.valid) {
    findings.looks = launcherLooks(launcher, path);
  }
  if (listener.opened) listener.opened(findings);
  Judgement judgement;
  judgement.problem = listener.problem;
  judgement.entry = listener.entry;
  judge(launcher, judgement);
  findings.problems = judgement.problems;
  findings.imageKind = judgement.image.kind;
  findings.totals = judgement.totals;
  unmapFile(launcher.file);
  return findings;
}

int verifyLauncher(const std::string& path, bool quiet) {
  Launcher launcher = openLauncher(path);
  Judgement judgement;
  judgement.problem = [&](const std::string& problem) { printf("%s: %s\n", path.c_str(), problem.c_str()); };
  judge(launcher, judgement);
  if (judgement.problems != 0) {
    printf("%s: not ok: %s\n", path.c_str(), problemCount(judgement.problems).c_str());
  } else if (!quiet) {
    printf("%s: ok: %llu files, %llu bytes, every checksum, name, the terminator and the length trailer pass; %s\n",
           path.c_str(), (unsigned long long)judgement.totals.entries,
           (unsigned long long)judgement.totals.contentBytes, judgement.image.kind.c_str());
    if (launcher.image.certificateBytes != 0) printf("signature  %s\n", signatureText(launcher).c_str());
  }
  unmapFile(launcher.file);
  return judgement.problems == 0 ? 0 : problemsFound;
}

static void writeAll(FILE* file, const unsigned char* bytes, size_t length, const std::string& path) {
  if (fwrite(bytes, 1, length, file) != length) failErrno(path + ": cannot write");
}

// The UTF-8 components of a name that passed the judge.
static std::vector<std::string> componentsOf(const std::u16string& name) {
  std::vector<std::string> components(1);
  std::string utf8;
  encodeUtf8(name, utf8, true);
  for (char byte : utf8) {
    if (byte == '\\' || byte == '/') components.emplace_back();
    else components.back().push_back(byte);
  }
  return components;
}

int extractLauncher(const std::string& path, const std::string& folder, bool quiet) {
  Launcher launcher = openLauncher(path);
  // The whole launcher is judged first, so that one with a problem writes nothing.
  Judgement judgement;
  judgement.problem = [&](const std::string& problem) {
    fprintf(stderr, "quarlo-pack: error: %s: %s\n", path.c_str(), problem.c_str());
  };
  judge(launcher, judgement);
  if (judgement.problems != 0) {
    fprintf(stderr, "quarlo-pack: error: %s: %s; nothing was extracted\n", path.c_str(),
            problemCount(judgement.problems).c_str());
    unmapFile(launcher.file);
    return problemsFound;
  }
  if (!makeFolders(folder)) failErrno(folder + ": cannot create the folder");
  ExtractFolder into;
  if (!openExtractFolder(folder, into)) {
    if (errno == ENOTEMPTY) failInput(folder + ": the folder is not empty; extract into a new or empty folder");
    failErrno(folder + ": cannot open the folder");
  }

  FILE* file = NULL;
  std::string target;
  StreamVisitor visitor;
  visitor.beginEntry = [&](const std::u16string& name, uint64_t, uint32_t) {
    target = folder + "/" + toUtf8(name);
    file = createBelow(into, componentsOf(name));
    if (file == NULL && errno == ELOOP) {
      failInput(target + ": a link inside the folder; nothing is written through one");
    }
    if (file == NULL) failErrno(target + ": cannot create");
  };
  visitor.content = [&](const unsigned char* bytes, size_t length) { writeAll(file, bytes, length, target); };
  visitor.endEntry = [&]() {
    if (fclose(file) != 0) failErrno(target + ": cannot write");
    file = NULL;
  };
  StreamTotals totals = walkStream(frameOf(launcher), launcher.block.frameLength, visitor);
  closeExtractFolder(into);
  if (!totals.damage.empty()) failInput(path + ": the attached data is damaged: " + totals.damage);
  if (!quiet) {
    printf("extracted %llu files, %llu bytes into %s\n", (unsigned long long)totals.entries,
           (unsigned long long)totals.contentBytes, folder.c_str());
  }
  unmapFile(launcher.file);
  return 0;
}
