#include "launcher_output.h"

#include "../../resources/constants_layout.h"
#include "../output/fail.h"
#include "pe.h"
#include "resource_section.h"

std::string subsystemReason(bool console, bool gui, bool fromFolder, int mainSubsystem) {
  if (console) return "--console";
  if (gui) return "--gui";
  int subsystem = fromFolder ? mainSubsystem : 0;
  if (subsystem == 2 || subsystem == 3) return "as the main program";
  return fromFolder ? "the default for a main program of no known subsystem" : "the default for --attached-data";
}

std::string chooseSubsystem(bool console, bool gui, bool fromFolder, int mainSubsystem, LauncherSettings& settings) {
  settings.console = console || (!gui && fromFolder && mainSubsystem == 3);
  std::string reason = subsystemReason(console, gui, fromFolder, mainSubsystem);
  std::string name = subsystemName(settings.console ? 3 : 2);
  return console || gui ? name + " (" + reason + ")" : name + ", " + reason;
}

static void checkCapacity(const char* option, const std::u16string& text, size_t capacity) {
  // With a capacity of 8, 7 units pass and 8 fail; a surrogate pair counts as two.
  if (text.size() >= capacity) {
    failInput(std::string(option) + ": " + std::to_string(text.size()) + " UTF-16 units, more than the launcher's " +
              std::to_string(capacity - 1));
  }
}

void checkLauncherRoom(const LauncherImage& image, const LauncherSettings& settings, size_t resourceBytes,
                       uint64_t largestBlock) {
  checkCapacity("--spec", settings.spec, QUARLO_SPEC_CAPACITY);
  checkCapacity("--company", settings.company, QUARLO_NAME_CAPACITY);
  checkCapacity("--product", settings.product, QUARLO_NAME_CAPACITY);
  checkCapacity("--app-version", settings.version, QUARLO_VERSION_CAPACITY);
  uint64_t room = largestAttachedData(image, resourceBytes);
  if (largestBlock > room) {
    failInput("the attached data may take " + std::to_string(largestBlock) + " bytes; a PE image holds at most " +
              std::to_string(room) + " beside the launcher");
  }
}
