#include "paths.h"

#include <errno.h>

#include <vector>

// The last separator, or npos.
static size_t lastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; i--) {
    if (isPathSeparator(path[i - 1])) return i - 1;
  }
  return std::string::npos;
}

std::string folderOf(const std::string& path) {
  size_t slash = lastSeparator(path);
  if (slash == std::string::npos) return ".";
  size_t root = rootLength(path);
  if (slash < root) return path.substr(0, root);
  return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string absoluteFolder(const std::string& folder) { return realPathOf(folder); }

// The identity of the nearest folder above `path` that exists, and the
// names of the path below it; false when none does.
static bool nearestExisting(const std::string& path, FileIdentity& identity, std::vector<std::string>& below) {
  for (std::string at = path;;) {
    std::string up = folderOf(at);
    below.insert(below.begin(), nameOf(at));
    if (identityOf(up, identity)) return true;
    if (up == at) return false;
    at = up;
  }
}

bool namesOneFile(const std::string& one, const std::string& other) {
  if (one == other) return true;
  FileIdentity first, second;
  bool firstExists = identityOf(one, first), secondExists = identityOf(other, second);
  if (firstExists || secondExists) return firstExists && secondExists && first == second;
  // Neither exists yet: one folder that exists, and the same names below it.
  std::string a = comparablePath(one), b = comparablePath(other);
  std::vector<std::string> firstBelow, secondBelow;
  if (!nearestExisting(a, first, firstBelow) || !nearestExisting(b, second, secondBelow)) return a == b;
  if (!(first == second) || firstBelow.size() != secondBelow.size()) return false;
  for (size_t i = 0; i < firstBelow.size(); i++) {
    if (!sameNameInFolder(firstBelow[i], secondBelow[i])) return false;
  }
  return true;
}

bool makeFolders(const std::string& folder) {
  size_t start = rootLength(folder);
  while (start <= folder.size()) {
    size_t slash = start;
    while (slash < folder.size() && !isPathSeparator(folder[slash])) slash++;
    std::string path = folder.substr(0, slash);
    if (slash > start && !makeFolder(path)) return false;
    start = slash + 1;
  }
  FileStatus status;
  if (!statusOf(folder, true, status)) return false;
  if (!status.isFolder) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}
