// quarlo-pack: packs an application folder into one Windows launcher .exe,
// and lists, verifies and extracts built launchers.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/paths.h"
#include "base/sha256.h"
#include "base/standard.h"
#include "command_line/failure.h"
#include "command_line/help.h"
#include "command_line/parse_options.h"
#include "image/embedded.h"
#include "image/launcher_image.h"
#include "image/main_image.h"
#include "image/resource_section.h"
#include "inspect/inspect.h"
#include "inspect/inspect_json.h"
#include "output/block_output.h"
#include "output/depfile.h"
#include "output/temporary.h"
#include "packer.h"
#include "platform/platform.h"
#include "platform/utf.h"
#include "report/pack_report.h"
#include "report/progress.h"
#include "report/settings_report.h"
#include "report/summary.h"
#include "settings/launcher_plan.h"
#include "settings/settings.h"
#include "settings/spec_check.h"
#include "stream/build_id.h"
#include "stream/reader.h"
#include "stream/writer.h"
#include "tree/names.h"
#include "tree/read_file.h"
#include "tree/walk.h"

// What a pack takes in, read and checked before anything is written, then
// read only by the stages that write.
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
  LauncherImage image;  // of the subsystem the plan chose
  ResourceSection resources;
  SubsystemChoice subsystem;  // which, and how it was chosen, for the reports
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
  for (const std::string& warning : verdict.warnings) warn(main.shownPath + ": " + warning);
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
static void planLauncher(const Options& options, const PackInput& input, PackOutputs& outputs) {
  bool fromFolder = options.attachedDataFile.empty();
  const LauncherSettings& settings = input.settings;
  outputs.subsystem = chooseSubsystem(options.console, options.gui, fromFolder, input.mainSubsystem);
  outputs.image = loadLauncherImage(outputs.subsystem.console);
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
    result.buildId = hasAttachedSignature(block, length)
                         ? buildIdOfFrames(block + attachedSignatureSize, length - attachedSignatureSize,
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

// What the written block adds to the launcher around it: the build id in the
// place of {BUILD_ID}, and the stream's length, which for a prepared block is
// known only once it was decoded.
static WrittenBlock writtenBlock(const PackInput& input, const PackOutputs& outputs, const CompressResult& result) {
  WrittenBlock written;
  written.length = result.blockBytes;
  written.sums = outputs.block.sums;
  written.streamLength = result.streamBytes;
  written.spec = placeBuildId(input.settings.spec, result.buildId);
  written.buildIdInSpec = written.spec != input.settings.spec;
  written.buildIdNumber = buildIdNumber(result.buildId);
  return written;
}

// The rule's target: the launcher, else the block file.
static const std::string& depfileTarget(const Options& options) {
  return options.output.empty() ? options.emitAttachedData : options.output;
}

// The launcher completed around its block and the depfile written, then all
// renamed into place: a failure before the renames leaves every old output.
static void finishOutputs(const Options& options, const PackInput& input, PackOutputs& outputs,
                          const WrittenBlock& written) {
  if (outputs.launcher != NULL) {
    finishLauncher(outputs.launcher, outputs.temporaryLauncher.c_str(), outputs.image, input.settings,
                   outputs.resources, written);
  }
  if (outputs.blockFile != NULL) closeOutput(outputs.blockFile, outputs.temporaryBlock);
  if (outputs.launcher != NULL) closeOutput(outputs.launcher, outputs.temporaryLauncher);
  if (!options.depfile.empty()) {
    writeDepfile(outputs.temporaryDepfile, depfileTarget(options), inputsRead(options, input.collection));
  }
  if (outputs.blockFile != NULL) commitOutput(outputs.temporaryBlock, options.emitAttachedData, false);
  if (outputs.launcher != NULL) commitOutput(outputs.temporaryLauncher, options.output, true);
  if (!options.depfile.empty()) commitOutput(outputs.temporaryDepfile, options.depfile, false);
}

// --json: the facts of the pack, the output read back from the disk.
static void printJson(const Options& options, const PackInput& input, const PackOutputs& outputs,
                      const CompressResult& result, const SettingsReport& report) {
  PackFacts facts;
  facts.collection = options.attachedDataFile.empty() ? &input.collection : nullptr;
  facts.result = result;
  facts.report = options.output.empty() ? nullptr : &report;
  facts.console = outputs.subsystem.console;
  facts.subsystemReason = outputs.subsystem.reason;
  FileStatus info;
  if (!options.output.empty() && statusOf(options.output, true, info)) facts.outputBytes = info.size;
  if (!options.output.empty()) facts.outputSha256 = sha256OfFile(options.output);
  printPackJson(options, facts);
}

static int pack(const Options& options) {
  const PackInput input = readInput(options);
  // A name the dependency file cannot hold is bad input, found before anything is written.
  if (!options.depfile.empty()) {
    failOnProblems(depfileProblems(depfileTarget(options), inputsRead(options, input.collection)));
  }
  if (options.dryRun) {
    printDryRun(options, input.collection, options.output.empty() ? nullptr : &input.report);
    return 0;
  }
  PackOutputs outputs;
  if (!options.output.empty()) planLauncher(options, input, outputs);
  openOutputs(options, outputs);
  CompressResult result = writeBlock(options, input, outputs);
  // The constants record is written after the block, so that the template can
  // name its build id; the reports show the spec as the launcher got it.
  WrittenBlock written = writtenBlock(input, outputs, result);
  finishOutputs(options, input, outputs, written);
  SettingsReport report = input.report;
  report.spec = toUtf8(written.spec);
  // Until the results are out, the finished files go with a failure too
  // (commitOutput registers them): a build that sees the run fail must not
  // find its output made.
  const std::string* finished[] = {&options.output, &options.emitAttachedData, &options.depfile};
  if (options.json) {
    printJson(options, input, outputs, result, report);
  } else if (!options.quiet) {
    const Collection* folder = options.attachedDataFile.empty() ? &input.collection : nullptr;
    printSummary(folder, result, options, input.names.size(), outputs.subsystem.how, report);
  }
  flushOut();
  for (const std::string* path : finished) {
    if (!path->empty()) forgetTemporaryFile(path->c_str());
  }
  return 0;
}

// --print-config: the settings the pack would take, its looks read from the
// main program as the pack reads them; nothing is checksummed or written.
static void printRunConfig(const Options& options) {
  PackInput input;
  bool fromFolder = options.attachedDataFile.empty();
  if (fromFolder) {
    input.collection = collectEntries(options.appDir, options.mainPath, options.patterns);
    if (input.collection.mainFound) checkMainProgram(input.collection.entries[0], input, input.collection.problems);
  }
  if (!options.output.empty()) {
    input.settings = launcherSettingsFrom(options, fromFolder ? &input.looks : nullptr, input.report);
  }
  printConfig(options, options.output.empty() ? nullptr : &input.report);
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
    printRunConfig(options);
    return 0;
  }
  return pack(options);
}

int runPacker(int argc, char** argv) {
  installSignalCleanup();
  try {
    const Options options = parseOptions(argc, argv);
    int code = runCommand(options);
    // What is still buffered is part of the result: a lost output is a failure.
    flushOut();
    return code;
  } catch (const PackError& error) {
    return endFailedRun(error);
  }
}
