// The command line of quarlo-pack.
#pragma once

#include <string>

#include "../stream/writer.h"

enum Command { commandPack, commandList, commandVerify, commandExtract, commandHelp, commandToolVersion, commandNotices };

struct Options {
  Command command = commandPack;
  std::string appDir;
  std::string mainPath;
  std::string output;
  std::string attachedDataFile;  // --attached-data: link around a prepared block
  std::string emitAttachedData;  // --emit-attached-data: write the block to a file too
  std::string inspected;         // --list, --verify, --extract
  std::string extractFolder;
  bool specGiven = false, companyGiven = false, productGiven = false, versionGiven = false;
  bool originalFilenameGiven = false, internalNameGiven = false, copyrightGiven = false, descriptionGiven = false;
  std::string spec, company, product, version, icon, copyright, originalFilename, internalName, description;
  bool console = false, gui = false;  // --console, --gui: else the main program's subsystem
  bool quiet = false;
  bool noErrorDialog = false;  // --no-error-dialog
  bool unpackWindow = false;   // --unpack-window
  int keepBuilds = 0;          // --keep-builds N; 0: no build is removed
  int level = defaultLevel;
  int windowLog = defaultWindowLog;
  int threads = 0;  // 0: one per core
};

// Parses and checks the command line; fails the run with a message on misuse.
Options parseOptions(int argc, char** argv);
// The four numbers of "A.B.C.D", each 0 to 65535; false for anything else.
bool parseVersion(const std::string& text, unsigned numbers[4]);
