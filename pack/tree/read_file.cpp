#include "read_file.h"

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
