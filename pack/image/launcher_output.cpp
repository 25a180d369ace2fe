#include "launcher_output.h"

#include "../../resources/constants_layout.h"
#include "../output/fail.h"
#include "../output/files.h"
#include "../platform/utf.h"
#include "pe.h"
#include "resource_section.h"

std::string chooseSubsystem(bool console, bool gui, const std::vector<Entry>* entries, LauncherSettings& settings) {
  if (console || gui) {
    settings.console = console;
    return subsystemName(console ? 3 : 2) + (console ? " (--console)" : " (--gui)");
  }
  int subsystem = 0;
  MappedFile file;
  if (entries != nullptr && !entries->empty() && mapFile((*entries)[0].diskPath, file)) {
    PeImage main = readPeImage(file.data, file.size);
    if (main.valid) subsystem = main.subsystem;
    unmapFile(file);
  }
  settings.console = subsystem == 3;
  if (subsystem == 2 || subsystem == 3) return subsystemName(subsystem) + ", as the main program";
  return subsystemName(2) + (entries != nullptr ? ", the default for a main program of no known subsystem"
                                                : ", the default for --attached-data");
}

static void checkCapacity(const char* option, const std::u16string& text, size_t capacity) {
  if (text.size() >= capacity) {
    failInput(std::string(option) + ": " + std::to_string(text.size()) + " UTF-16 units, more than the launcher's " +
              std::to_string(capacity - 1));
  }
}

void checkLauncherRoom(const LauncherImage& image, const LauncherSettings& settings, const std::string& manifest,
                       uint64_t largestBlock) {
  checkCapacity("--spec", settings.spec, QUARLO_SPEC_CAPACITY);
  checkCapacity("--company", settings.company, QUARLO_NAME_CAPACITY);
  checkCapacity("--product", settings.product, QUARLO_NAME_CAPACITY);
  checkCapacity("--app-version", settings.version, QUARLO_VERSION_CAPACITY);
  uint64_t room = largestAttachedData(image, resourceSection(settings, manifest, 0).size());
  if (largestBlock > room) {
    failInput("the attached data may take " + std::to_string(largestBlock) + " bytes; a PE image holds at most " +
              std::to_string(room) + " beside the launcher");
  }
}

void copyBytes(FILE* from, const char* fromName, uint64_t offset, uint64_t length, FILE* to, const char* toName) {
  static char buffer[1 << 16];
  if (!seekFile(from, offset)) failErrno(std::string(fromName) + ": cannot read");
  while (length > 0) {
    size_t part = length < sizeof buffer ? (size_t)length : sizeof buffer;
    if (fread(buffer, 1, part, from) != part) failErrno(std::string(fromName) + ": cannot read");
    if (fwrite(buffer, 1, part, to) != part) failErrno(std::string(toName) + ": cannot write");
    length -= part;
  }
}
