#include "paths.h"

#include <errno.h>

#include <vector>

bool readWholeFile(const std::string& path, std::string& bytes) {
  FileStatus status;
  if (!statusOf(path, true, status)) return false;
  if (!status.isFile) {
    errno = status.isFolder ? EISDIR : EINVAL;
    return false;
  }
  FILE* file = openFile(path, openRead);
  if (file == NULL) return false;
  bytes.clear();
  std::vector<char> buffer(65536);
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), file)) > 0) bytes.append(buffer.data(), got);
  bool failed = ferror(file) != 0;
  int code = errno;
  fclose(file);
  errno = code;
  return !failed;
}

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
