#include "paths.h"

#include <errno.h>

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

bool namesOneFile(const std::string& one, const std::string& other) {
  if (one == other) return true;
  if (nameOf(one) != nameOf(other)) return false;
  std::string folder = absoluteFolder(folderOf(one));
  return !folder.empty() && folder == absoluteFolder(folderOf(other));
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
