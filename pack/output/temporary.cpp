#include "temporary.h"

#include "../platform/platform.h"
#include "fail.h"
#include "files.h"

std::string reserveTemporaryOutput(const std::string& output) {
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

void commitOutput(const std::string& temporary, const std::string& output, bool executable) {
  if (!setExecutable(temporary, executable)) failErrno(temporary + ": chmod");
  if (!syncFile(temporary)) failErrno(temporary + ": cannot write");
  if (!replaceFile(temporary, output)) failErrno(output + ": cannot rename the finished file into place");
  forgetTemporaryFile(temporary.c_str());
}
