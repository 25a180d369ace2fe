/*
 * Carries an output from a temporary file to its final name, with a table of paths to delete if
 * the run ends early. reserveTemporaryOutput creates and registers the temporary, the caller fills
 * it and closes it, and commitOutput renames it and registers the final name instead.
 * Interruptions are blocked wherever the disk and the table would briefly disagree.
 */
#include "temporary.h"

#include <errno.h>
#include <string.h>

#include "../base/error.h"
#include "../base/paths.h"
#include "../platform/platform.h"

static const int pathCapacity = 4096;
static const int fileCapacity = 16;

static char files[fileCapacity][pathCapacity];

static bool copyPath(char* buffer, const char* path) {
  size_t length = strlen(path);
  if (length == 0 || length >= (size_t)pathCapacity) return false;
  memcpy(buffer, path, length + 1);
  return true;
}

bool rememberTemporaryFile(const char* path) {
  for (int i = 0; i < fileCapacity; i++) {
    if (files[i][0] == 0) return copyPath(files[i], path);
  }
  return false;
}

void forgetTemporaryFile(const char* path) {
  for (int i = 0; i < fileCapacity; i++) {
    if (strcmp(files[i], path) == 0) files[i][0] = 0;
  }
}

void removeTemporaries() {
  for (int i = 0; i < fileCapacity; i++) {
    if (files[i][0] != 0) removeFileNow(files[i]);
    files[i][0] = 0;
  }
}

void installSignalCleanup() { installInterruptCleanup(removeTemporaries); }

void blockCleanupSignals(bool block) { blockInterrupts(block); }

std::string reserveTemporaryOutput(const std::string& output) {
  FileStatus info;
  if (statusOf(output, true, info) && !info.isFile) failInput(output + ": exists and is not a file");
  std::string folder = absoluteFolder(folderOf(output));
  if (folder.empty()) failInput(output + ": the output folder " + folderOf(output) + " does not exist");
  // An interruption waits until the new file is registered for removal, so
  // that one arriving just after its creation does not leave it behind.
  blockCleanupSignals(true);
  // For "out/app" the stem is the absolute "out" followed by "/.app.quarlo-", to which unique
  // characters are added.
  std::string temporary = createUniqueFile(folder + "/." + nameOf(output) + ".quarlo-");
  // Kept for failErrno below, as the calls in between may overwrite errno.
  int code = errno;
  bool remembered = !temporary.empty() && rememberTemporaryFile(temporary.c_str());
  if (!temporary.empty() && !remembered) removeFileNow(temporary.c_str());
  blockCleanupSignals(false);
  errno = code;
  if (temporary.empty()) failErrno(output + ": cannot create a file next to it");
  if (!remembered) failSystem(output + ": the path is too long");
  return temporary;
}

void commitOutput(const std::string& temporary, const std::string& output, bool executable) {
  // Mode and contents are settled before the rename, so the final name never shows a half-prepared
  // file.
  if (!setExecutable(temporary, executable)) failErrno(temporary + ": chmod");
  if (!syncFile(temporary)) failErrno(temporary + ": cannot write");
  // An interruption waits until the finished file is registered in its
  // temporary's place, so that it never stays behind an interrupted pack.
  blockCleanupSignals(true);
  if (!replaceFile(temporary, output)) {
    // The temporary is still registered here, so failErrno deletes it.
    blockCleanupSignals(false);
    failErrno(output + ": cannot rename the finished file into place");
  }
  // Forgetting first frees a slot, so the output's name finds room even in a full table.
  forgetTemporaryFile(temporary.c_str());
  rememberTemporaryFile(output.c_str());
  blockCleanupSignals(false);
}
