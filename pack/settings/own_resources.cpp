// A tool of the Windows build, run on the build machine: writes the .res
// file of quarlo-pack.exe's own resources (Quarlo's icon, a version resource
// of the packer's version, and its manifest) with the code that writes a
// launcher's. usage: own-resources OUT.res ICON.ico MANIFEST.xml
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "../base/tool_version.h"
#include "../image/icon.h"
#include "../image/resource_file.h"
#include "../platform/utf.h"

static std::string readWhole(const char* path) {
  std::string bytes;
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    perror(path);
    exit(1);
  }
  char buffer[1 << 16];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  fclose(file);
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: own-resources OUT.res ICON.ico MANIFEST.xml\n");
    return 2;
  }
  LauncherSettings settings;
  settings.iconBytes = readWhole(argv[2]);
  std::string reason = checkIcon(settings.iconBytes);
  if (!reason.empty()) {
    fprintf(stderr, "%s: %s\n", argv[2], reason.c_str());
    return 1;
  }
  // toolVersion has three numbers; the version resource takes four.
  std::string version = std::string(toolVersion) + ".0";
  settings.version = toUtf16(version);
  for (int i = 0, at = 0; i < 4; i++) {
    settings.versionNumbers[i] = (uint16_t)atoi(version.c_str() + at);
    at = (int)version.find('.', at) + 1;
  }
  settings.company = u"Quarlo";
  settings.product = u"Quarlo packer";
  settings.description = settings.product;
  settings.copyright = u"Copyright (c) 2026 the Quarlo developers (MIT licence)";
  settings.originalFilename = "quarlo-pack.exe";
  settings.internalName = "quarlo-pack";
  std::string bytes = resourceFile(programResources(settings, readWhole(argv[3])));
  FILE* out = fopen(argv[1], "wb");
  if (out == NULL || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
