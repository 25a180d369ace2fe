// quarlo-pack: packs an application folder into one Windows launcher .exe,
// and lists, verifies and extracts built launchers.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli/help.h"
#include "cli/inspect.h"
#include "cli/inspect_json.h"
#include "cli/options.h"
#include "cli/pack_report.h"
#include "cli/progress.h"
#include "cli/settings.h"
#include "cli/settings_report.h"
#include "cli/summary.h"
#include "image/embedded.h"
#include "image/launcher_image.h"
#include "image/launcher_output.h"
#include "image/resource_section.h"
#include "output/block_output.h"
#include "output/depfile.h"
#include "output/fail.h"
#include "output/files.h"
#include "output/sha256.h"
#include "output/standard.h"
#include "output/temporary.h"
#include "packer.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "stream/build_id.h"
#include "stream/reader.h"
#include "stream/writer.h"
#include "tree/main_image.h"
#include "tree/names.h"
#include "tree/spec_check.h"
#include "tree/walk.h"

// What a pack takes in, read and checked before anything is written.
struct PackInput {
  LauncherSettings settings;  // when a launcher is written
  Collection collection;      // the folder's entries; none for a prepared block
  std::string preparedBlock;  // read once, so that the bytes checked are the bytes written
  std::vector<std::u16string> names;  // the entry names a launcher reaches
  int mainSubsystem = 0;
  ProgramLooks looks;      // the main program's icon and version texts
  SettingsReport report;   // where each of the launcher's looks came from
};

// Where a pack writes: the launcher (its image, resources and subsystem), the
// block file and the depfile, each under a temporary name until all are complete.
struct PackOutputs {
  LauncherImage image;
  ResourceSection resources;
  std::string subsystem;  // how it was chosen, for the summary
  std::string temporaryLauncher, temporaryBlock, temporaryDepfile;
  FILE* launcher = nullptr;
  FILE* blockFile = nullptr;
  BlockOutput block;  // both files, as the block is produced
};

static void checkNotInside(const std::string& path, const Options& options) {
  if (!path.empty() && isInsideFolder(path, options.appDir)) {
    failInput(path + ": the output is inside the application folder " + options.appDir);
  }
}

// The main program must be one that Windows starts; an elevation request is
// only a warning, since a standard user may still run it. Its subsystem and
// its looks are read from the same mapping.
static void checkMainProgram(const Entry& main, PackInput& input, std::vector<std::string>& problems) {
  MappedFile file;
  if (!mapFile(main.diskPath, file)) return;  // the checksum's read has named it already
  MainImageVerdict verdict = checkMainImage(file.data, file.size);
  unmapFile(file);
  if (!verdict.problem.empty()) problems.push_back(main.shownPath + ": --main: " + verdict.problem);
  if (!verdict.warning.empty()) warn(main.shownPath + ": " + verdict.warning);
  input.mainSubsystem = verdict.subsystem;
  input.looks = verdict.looks;
}

static void readPreparedBlock(const Options& options, PackInput& input) {
  const std::string& path = options.attachedDataFile;
  FileStatus info;
  if (!statusOf(path, true, info)) failInput(path + ": cannot read the attached data: " + strerror(errno));
  if (!info.isFile) failInput(path + ": the attached data is not a file");
  if (!readWholeFile(path, input.preparedBlock)) {
    failInput(path + ": cannot read the attached data: " + strerror(errno));
  }
  input.names = reachableNames((const unsigned char*)input.preparedBlock.data(), input.preparedBlock.size());
  for (const std::string& problem : checkStreamNames(input.names)) {
    input.collection.problems.push_back(path + ": " + problem);
  }
}

static void readFolder(const Options& options, PackInput& input) {
  FileStatus info;
  if (statusOf(options.appDir, true, info) && info.isFolder) {
    checkNotInside(options.output, options);
    checkNotInside(options.emitAttachedData, options);
    checkNotInside(options.depfile, options);
  }
  Collection& collection = input.collection;
  collection = collectEntries(options.appDir, options.mainPath, options.patterns);
  computeChecksums(collection.entries, collection.problems);
  if (collection.mainFound) checkMainProgram(collection.entries[0], input, collection.problems);
  for (const Entry& entry : collection.entries) input.names.push_back(entry.name);
}

// Bad input first: everything is checked before anything is written.
static PackInput readInput(const Options& options) {
  PackInput input;
  bool fromFolder = options.attachedDataFile.empty();
  if (fromFolder) readFolder(options, input);
  else readPreparedBlock(options, input);
  failOnProblems(input.collection.problems);
  if (!options.output.empty()) {
    input.settings = launcherSettingsFrom(options, fromFolder ? &input.looks : nullptr, input.report);
  }
  return input;
}

// The launcher's image, subsystem and resources, and the check that the
// largest block this input can give fits.
static void planLauncher(const Options& options, PackInput& input, PackOutputs& outputs) {
  bool fromFolder = options.attachedDataFile.empty();
  LauncherSettings& settings = input.settings;
  outputs.subsystem = chooseSubsystem(options.console, options.gui, fromFolder, input.mainSubsystem, settings);
  outputs.image = loadLauncherImage(settings.console);
  outputs.resources = resourceSection(settings, embeddedManifest());
  uint64_t largest = fromFolder ? attachedDataBound(streamLength(input.collection.entries))
                                : (uint64_t)input.preparedBlock.size();
  checkLauncherRoom(outputs.image, settings, outputs.resources.bytes.size(), largest);
  std::u16string typicalTarget = typicalExpansion(settings.spec, specValuesOf(settings, nameOf(options.output)));
  std::string warning = pathLengthWarning(typicalTarget, input.names);
  if (!warning.empty()) warn(warning);
  for (const std::string& reason : specWarnings(settings.spec)) {
    warn("--spec \"" + toUtf8(settings.spec) + "\": " + reason);
  }
}

// The temporaries, and the launcher's head up to where its block goes.
static void openOutputs(const Options& options, PackOutputs& outputs) {
  if (!options.output.empty()) outputs.temporaryLauncher = reserveTemporaryOutput(options.output);
  if (!options.emitAttachedData.empty()) outputs.temporaryBlock = reserveTemporaryOutput(options.emitAttachedData);
  if (!options.depfile.empty()) outputs.temporaryDepfile = reserveTemporaryOutput(options.depfile);
  int count = 0;
  if (!outputs.temporaryLauncher.empty()) {
    outputs.launcher = openFile(outputs.temporaryLauncher, openWrite);
    if (outputs.launcher == NULL) failErrno(outputs.temporaryLauncher + ": cannot create");
    writeLauncherHead(outputs.launcher, outputs.temporaryLauncher.c_str(), outputs.image);
    outputs.block.files[count] = outputs.launcher;
    outputs.block.names[count++] = outputs.temporaryLauncher.c_str();
  }
  if (!outputs.temporaryBlock.empty()) {
    outputs.blockFile = openFile(outputs.temporaryBlock, openWrite);
    if (outputs.blockFile == NULL) failErrno(outputs.temporaryBlock + ": cannot create");
    outputs.block.files[count] = outputs.blockFile;
    outputs.block.names[count++] = outputs.temporaryBlock.c_str();
  }
}

// One worker per usable core, at most zstd's limit.
static int workerCount() {
  int cores = usableCores();
  return cores < 1 ? 1 : (cores > 200 ? 200 : cores);
}

// The block, into every output as it is produced: the prepared one as it is,
// or the folder's files compressed.
static CompressResult writeBlock(const Options& options, const PackInput& input, PackOutputs& outputs) {
  if (!options.attachedDataFile.empty()) {
    writeBlockBytes(outputs.block, input.preparedBlock.data(), input.preparedBlock.size());
    CompressResult result;
    result.blockBytes = input.preparedBlock.size();
    const unsigned char* block = (const unsigned char*)input.preparedBlock.data();
    size_t length = input.preparedBlock.size();
    bool marked = length >= attachedSignatureSize && memcmp(block, attachedSignature, attachedSignatureSize) == 0;
    result.buildId = marked ? buildIdOfFrames(block + attachedSignatureSize, length - attachedSignatureSize,
                                              &result.streamBytes)
                             : buildIdOfFrames(block, 0);
    return result;
  }
  CompressSettings compress;
  compress.level = options.level;
  compress.windowLog = options.windowLog;
  compress.threads = options.threads > 0 ? options.threads : workerCount();
  compress.quiet = options.quiet || (!options.progress && !standardErrorIsTerminal());
  compress.progress.start = startProgress;
  compress.progress.update = updateProgress;
  compress.progress.finish = finishProgress;
  return writeAttachedData(input.collection.entries, compress, outputs.block);
}

static void closeOutput(FILE* file, const std::string& name) {
  if (fclose(file) != 0) failErrno(name + ": cannot write");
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

// The launcher completed around its block and the depfile written, then all
// renamed into place: a failure before the renames leaves every old output.
static void finishOutputs(const Options& options, const PackInput& input, PackOutputs& outputs,
                          const CompressResult& result) {
  if (outputs.launcher != NULL) {
    finishLauncher(outputs.launcher, outputs.temporaryLauncher.c_str(), outputs.image, input.settings,
                   outputs.resources, result.blockBytes, outputs.block.sums);
  }
  if (outputs.blockFile != NULL) closeOutput(outputs.blockFile, outputs.temporaryBlock);
  if (outputs.launcher != NULL) closeOutput(outputs.launcher, outputs.temporaryLauncher);
  if (!options.depfile.empty()) {
    writeDepfile(outputs.temporaryDepfile, options.output.empty() ? options.emitAttachedData : options.output,
                 inputsRead(options, input.collection));
  }
  if (outputs.blockFile != NULL) commitOutput(outputs.temporaryBlock, options.emitAttachedData, false);
  if (outputs.launcher != NULL) commitOutput(outputs.temporaryLauncher, options.output, true);
  if (!options.depfile.empty()) commitOutput(outputs.temporaryDepfile, options.depfile, false);
}

// --json: the facts of the pack, the output read back from the disk.
static void printJson(const Options& options, const PackInput& input, const PackOutputs& outputs,
                      const CompressResult& result) {
  PackFacts facts;
  facts.collection = options.attachedDataFile.empty() ? &input.collection : nullptr;
  facts.result = result;
  facts.report = options.output.empty() ? nullptr : &input.report;
  facts.subsystem = outputs.subsystem;
  FileStatus info;
  if (!options.output.empty() && statusOf(options.output, true, info)) facts.outputBytes = info.size;
  if (!options.output.empty()) facts.outputSha256 = sha256OfFile(options.output);
  printPackJson(options, facts);
}

static int pack(const Options& options) {
  PackInput input = readInput(options);
  if (options.dryRun) {
    printDryRun(options, input.collection, options.output.empty() ? nullptr : &input.report);
    return 0;
  }
  PackOutputs outputs;
  if (!options.output.empty()) planLauncher(options, input, outputs);
  openOutputs(options, outputs);
  CompressResult result = writeBlock(options, input, outputs);
  // The constants record is written after the block, so the template can name
  // it, and a prepared block's stream length is known once it was decoded.
  input.settings.spec = placeBuildId(input.settings.spec, result.buildId);
  input.settings.streamLength = result.streamBytes;
  input.settings.buildIdNumber = buildIdNumber(result.buildId);
  input.report.spec = toUtf8(input.settings.spec);
  finishOutputs(options, input, outputs, result);
  // Until the results are out, the finished files go with a failure too
  // (commitOutput registers them): a build that sees the run fail must not
  // find its output made.
  const std::string* finished[] = {&options.output, &options.emitAttachedData, &options.depfile};
  if (options.json) {
    printJson(options, input, outputs, result);
  } else if (!options.quiet) {
    const Collection* folder = options.attachedDataFile.empty() ? &input.collection : nullptr;
    printSummary(folder, result, options, input.names.size(), outputs.subsystem, input.report);
  }
  flushOut();
  for (const std::string* path : finished) {
    if (!path->empty()) forgetTemporaryFile(path->c_str());
  }
  return 0;
}

static int runCommand(const Options& options) {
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
    case commandNotices:
      printOut("%s", embeddedLauncherNotices().c_str());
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

int runPacker(int argc, char** argv) {
  installSignalCleanup();
  Options options = parseOptions(argc, argv);
  int code = runCommand(options);
  // What is still buffered is part of the result: a lost output is a failure.
  flushOut();
  return code;
}
