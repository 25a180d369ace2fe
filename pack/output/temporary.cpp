#include "temporary.h"

#include "../platform/platform.h"
#include "../base/error.h"
#include "../base/paths.h"

std::string reserveTemporaryOutput(const std::string& output) {
  FileStatus info;
  if (statusOf(output, true, info) && !info.isFile) failInput(output + ": exists and is not a file");
  std::string folder = absoluteFolder(folderOf(output));
  if (folder.empty()) failInput(output + ": the output folder " + folderOf(output) + " does not exist");
  // An interruption waits until the new file is registered for removal, so
  // that one arriving just after its creation does not leave it behind.
  blockCleanupSignals(true);
  std::string temporary = createUniqueFile(folder + "/." + nameOf(output) + ".quarlo-");
  if (temporary.empty()) failErrno(output + ": cannot create a file next to it");
  if (!rememberTemporaryFile(temporary.c_str())) {
    removeFileNow(temporary.c_str());
    failSystem(output + ": the path is too long");
  }
  blockCleanupSignals(false);
  return temporary;
}

void commitOutput(const std::string& temporary, const std::string& output, bool executable) {
  if (!setExecutable(temporary, executable)) failErrno(temporary + ": chmod");
  if (!syncFile(temporary)) failErrno(temporary + ": cannot write");
  // An interruption waits until the finished file is registered in its
  // temporary's place, so that it never stays behind an interrupted pack.
  blockCleanupSignals(true);
  if (!replaceFile(temporary, output)) {
    blockCleanupSignals(false);
    failErrno(output + ": cannot rename the finished file into place");
  }
  forgetTemporaryFile(temporary.c_str());
  rememberTemporaryFile(output.c_str());
  blockCleanupSignals(false);
}
