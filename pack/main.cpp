// quarlo-pack: packs an application folder into one Windows launcher .exe,
// and lists, verifies and extracts built launchers.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/help.h"
#include "cli/inspect.h"
#include "cli/inspect_json.h"
#include "cli/options.h"
#include "cli/pack_report.h"
#include "cli/progress.h"
#include "cli/settings_report.h"
#include "image/embedded.h"
#include "image/icon.h"
#include "image/launcher_image.h"
#include "image/launcher_output.h"
#include "output/cleanup.h"
#include "output/depfile.h"
#include "output/fail.h"
#include "output/files.h"
#include "output/sha256.h"
#include "packer.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "stream/locate.h"
#include "stream/reader.h"
#include "stream/writer.h"
#include "tree/main_image.h"
#include "tree/names.h"
#include "tree/spec_check.h"
#include "tree/walk.h"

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

static bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = (char)tolower((unsigned char)c);
  return tail == ".exe";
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

// The launcher's own file name stands in for the path a user saves it under.
static SpecValues specValuesOf(const LauncherSettings& settings, const std::string& fileName) {
  SpecValues values;
  values.company = settings.company;
  values.product = settings.product;
  values.version = settings.version;
  values.launcherName = toUtf16(fileName);
  return values;
}

static LauncherSettings launcherSettingsFrom(const Options& options) {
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

// The temporary twin of an output, in the output's own folder so that the
// final rename cannot cross file systems.
static std::string reserveTemporaryOutput(const std::string& output) {
  FileStatus info;
  if (statusOf(output, true, info) && !info.isFile) failInput(output + ": exists and is not a file");
  std::string folder = absoluteFolder(folderOf(output));
  if (folder.empty()) failInput(output + ": the output folder " + folderOf(output) + " does not exist");
  std::string temporary = createUniqueFile(folder + "/." + nameOf(output) + ".quarlo-");
  if (temporary.empty()) failErrno(output + ": cannot create a file next to it");
  if (!rememberTemporaryFile(temporary.c_str())) {
    removeFileNow(temporary.c_str());
    failSystem(output + ": the path is too long");
  }
  return temporary;
}

// Renames a finished temporary into place, after it reached the disk.
static void commitOutput(const std::string& temporary, const std::string& output, bool executable) {
  if (!setExecutable(temporary, executable)) failErrno(temporary + ": chmod");
  if (!syncFile(temporary)) failErrno(temporary + ": cannot write");
  if (!replaceFile(temporary, output)) failErrno(output + ": cannot rename the finished file into place");
  forgetTemporaryFile(temporary.c_str());
}

// The main program must be one that Windows starts; an elevation request is
// only a warning, since a standard user may still run it.
static void checkMainProgram(const Entry& main, std::vector<std::string>& problems) {
  MappedFile file;
  if (!mapFile(main.diskPath, file)) return;  // the checksum's read has named it already
  MainImageVerdict verdict = checkMainImage(file.data, file.size);
  unmapFile(file);
  if (!verdict.problem.empty()) problems.push_back(main.shownPath + ": --main: " + verdict.problem);
  if (!verdict.warning.empty()) warn(main.shownPath + ": " + verdict.warning);
}

static void checkNotInside(const std::string& path, const Options& options) {
  if (!path.empty() && isInsideFolder(path, options.appDir)) {
    failInput(path + ": the output is inside the application folder " + options.appDir);
  }
}

static void printSummary(const Collection* collection, const CompressResult& result, const Options& options,
                         size_t names, const std::string& subsystem) {
  char text[32], more[32];
  if (collection != nullptr) {
    const std::vector<Entry>* entries = &collection->entries;
    uint64_t bytesIn = 0;
    for (const Entry& entry : *entries) bytesIn += entry.size;
    formatBytes(text, sizeof text, bytesIn);
    printf("files          %zu, %s (%llu bytes)\n", entries->size(), text, (unsigned long long)bytesIn);
    formatBytes(text, sizeof text, result.blockBytes);
    double ratio = result.streamBytes ? 100.0 * (double)result.blockBytes / (double)result.streamBytes : 0;
    printf("attached data  %s (%llu bytes), %.2f%% of the %llu-byte stream\n", text,
           (unsigned long long)result.blockBytes, ratio, (unsigned long long)result.streamBytes);
    uint64_t window = (uint64_t)1 << result.windowLog;
    uint64_t block = window < 131072 ? window : 131072;
    formatBytes(text, sizeof text, window);
    formatBytes(more, sizeof more, window + 2 * block + 131072);
    printf("window         2^%d = %s; a start needs about %s for it\n", result.windowLog, text, more);
    printLeftOut(options, *collection);
    if (!collection->emptyFolders.empty()) {
      printf("empty folders  %zu, not stored (a launcher creates only folders that hold files):\n",
             collection->emptyFolders.size());
      for (const std::string& folder : collection->emptyFolders) printf("               %s\n", folder.c_str());
    }
  } else {
    formatBytes(text, sizeof text, result.blockBytes);
    printf("attached data  %s (%llu bytes) from %s, as it is; the names of its %zu entries checked\n", text,
           (unsigned long long)result.blockBytes, options.attachedDataFile.c_str(), names);
  }
  if (!options.emitAttachedData.empty()) printf("attached file  %s\n", options.emitAttachedData.c_str());
  if (!options.output.empty()) {
    printf("output         %s\n", options.output.c_str());
    printf("subsystem      %s\n", subsystem.c_str());
    std::string digest = sha256OfFile(options.output);
    printf("sha-256        %s\n", digest.empty() ? "(unreadable)" : digest.c_str());
  }
}

// Every file and folder the run read, for --depfile: a build tool packs
// again when one of them changes, a folder when a file is added to it.
static std::vector<std::string> inputsRead(const Options& options, const Collection& collection) {
  std::vector<std::string> inputs;
  if (!options.configFile.empty()) inputs.push_back(options.configFile);
  if (!options.icon.empty()) inputs.push_back(options.icon);
  if (!options.attachedDataFile.empty()) inputs.push_back(options.attachedDataFile);
  for (const std::string& folder : collection.foldersRead) inputs.push_back(folder);
  for (const Entry& entry : collection.entries) inputs.push_back(entry.diskPath);
  return inputs;
}

// One worker per usable core, at most zstd's limit.
static int workerCount() {
  int cores = usableCores();
  return cores < 1 ? 1 : (cores > 200 ? 200 : cores);
}

static int pack(const Options& options) {
  bool writingLauncher = !options.output.empty();
  // Bad input first: everything is checked before anything is written.
  LauncherSettings settings;
  if (writingLauncher) settings = launcherSettingsFrom(options);
  Collection collection;
  std::string preparedBlock;  // read once, so that the bytes checked are the bytes written
  std::vector<std::u16string> names;
  if (!options.attachedDataFile.empty()) {
    FileStatus info;
    if (!statusOf(options.attachedDataFile, true, info)) {
      failInput(options.attachedDataFile + ": cannot read the attached data: " + strerror(errno));
    }
    if (!info.isFile) failInput(options.attachedDataFile + ": the attached data is not a file");
    if (!readWholeFile(options.attachedDataFile, preparedBlock)) {
      failInput(options.attachedDataFile + ": cannot read the attached data: " + strerror(errno));
    }
    names = reachableNames((const unsigned char*)preparedBlock.data(), preparedBlock.size());
    for (const std::string& problem : checkStreamNames(names)) {
      collection.problems.push_back(options.attachedDataFile + ": " + problem);
    }
  } else {
    FileStatus info;
    if (statusOf(options.appDir, true, info) && info.isFolder) {
      checkNotInside(options.output, options);
      checkNotInside(options.emitAttachedData, options);
    }
    collection = collectEntries(options.appDir, options.mainPath, options.patterns);
    computeChecksums(collection.entries, collection.problems);
    if (collection.mainFound) checkMainProgram(collection.entries[0], collection.problems);
    for (const Entry& entry : collection.entries) names.push_back(entry.name);
  }
  failOnProblems(collection.problems);
  if (options.dryRun) {
    printDryRun(options, collection);
    return 0;
  }
  const std::vector<Entry>& entries = collection.entries;
  std::string subsystem, manifest = embeddedManifest();
  LauncherImage image;
  if (writingLauncher) {
    subsystem = chooseSubsystem(options.console, options.gui, options.attachedDataFile.empty() ? &entries : nullptr,
                                settings);
    image = loadLauncherImage(settings.console);
    uint64_t largest = options.attachedDataFile.empty() ? attachedDataBound(streamLength(entries))
                                                        : (uint64_t)preparedBlock.size();
    checkLauncherRoom(image, settings, manifest, largest);
    std::u16string typicalTarget = typicalExpansion(settings.spec, specValuesOf(settings, nameOf(options.output)));
    std::string warning = pathLengthWarning(typicalTarget, names);
    if (!warning.empty()) warn(warning);
  }

  installSignalCleanup();
  std::string temporaryOutput = writingLauncher ? reserveTemporaryOutput(options.output) : "";
  std::string temporaryEmit = options.emitAttachedData.empty() ? "" : reserveTemporaryOutput(options.emitAttachedData);
  // The block goes straight into the launcher, where its array lies; without
  // -o into the file of --emit-attached-data.
  const std::string& written = writingLauncher ? temporaryOutput : temporaryEmit;
  FILE* out = openFile(written, writingLauncher ? openUpdate : openWrite);
  if (out == NULL) failErrno(written + ": cannot create");
  if (writingLauncher) writeLauncherHead(out, written.c_str(), image);

  CompressResult result;
  if (!options.attachedDataFile.empty()) {
    if (fwrite(preparedBlock.data(), 1, preparedBlock.size(), out) != preparedBlock.size()) {
      failErrno(written + ": cannot write");
    }
    result.blockBytes = preparedBlock.size();
  } else {
    CompressSettings compress;
    compress.level = options.level;
    compress.windowLog = options.windowLog;
    compress.threads = options.threads > 0 ? options.threads : workerCount();
    compress.quiet = options.quiet || (!options.progress && !standardErrorIsTerminal());
    result = writeAttachedData(entries, compress, out, written.c_str());
  }
  if (writingLauncher) {
    finishLauncher(out, written.c_str(), image, settings, manifest, result.blockBytes);
    if (!temporaryEmit.empty()) {
      FILE* emit = openFile(temporaryEmit, openWrite);
      if (emit == NULL) failErrno(temporaryEmit + ": cannot create");
      copyBytes(out, written.c_str(), attachedDataOffset(image), result.blockBytes, emit, temporaryEmit.c_str());
      if (fclose(emit) != 0) failErrno(temporaryEmit + ": cannot write");
    }
  }
  if (fclose(out) != 0) failErrno(written + ": cannot write");
  if (!temporaryEmit.empty()) commitOutput(temporaryEmit, options.emitAttachedData, false);
  if (writingLauncher) commitOutput(temporaryOutput, options.output, true);
  if (!options.depfile.empty()) writeDepfile(options.depfile, writingLauncher ? options.output : options.emitAttachedData,
                                             inputsRead(options, collection));
  removeTemporaries();
  if (options.json) {
    PackFacts facts;
    facts.collection = options.attachedDataFile.empty() ? &collection : nullptr;
    facts.result = result;
    facts.subsystem = subsystem;
    FileStatus info;
    if (writingLauncher && statusOf(options.output, true, info)) facts.outputBytes = info.size;
    if (writingLauncher) facts.outputSha256 = sha256OfFile(options.output);
    printPackJson(options, facts);
  } else if (!options.quiet) {
    printSummary(options.attachedDataFile.empty() ? &collection : nullptr, result, options, names.size(), subsystem);
  }
  return 0;
}

int runPacker(int argc, char** argv) {
  Options options = parseOptions(argc, argv);
  switch (options.command) {
    case commandHelp:
      printHelp();
      return 0;
    case commandToolVersion:
      printToolVersion();
      return 0;
    case commandManPage:
      printManPage();
      return 0;
    case commandList:
      return options.json ? inspectLauncherJson(options.inspected, false) : listLauncher(options.inspected);
    case commandVerify:
      return options.json ? inspectLauncherJson(options.inspected, true)
                          : verifyLauncher(options.inspected, options.quiet);
    case commandExtract:
      return extractLauncher(options.inspected, options.extractFolder, options.quiet);
    case commandPack:
      break;
  }
  if (options.printConfig) {
    printConfig(options);
    return 0;
  }
  return pack(options);
}
