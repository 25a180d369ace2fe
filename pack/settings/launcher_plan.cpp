#include "launcher_plan.h"

#include "../../resources/constants_layout.h"
#include "../base/error.h"
#include "../image/pe.h"
#include "../image/resource_section.h"

// Why the subsystem is the one chosen: "--console", "as the main program", ...
static std::string subsystemReason(bool console, bool gui, bool fromFolder, int mainSubsystem) {
  if (console) return "--console";
  if (gui) return "--gui";
  int subsystem = fromFolder ? mainSubsystem : 0;
  if (subsystem == 2 || subsystem == 3) return "as the main program";
  return fromFolder ? "the default for a main program of no known subsystem" : "the default for --attached-data";
}

SubsystemChoice chooseSubsystem(bool console, bool gui, bool fromFolder, int mainSubsystem) {
  SubsystemChoice choice;
  choice.console = console || (!gui && fromFolder && mainSubsystem == 3);
  choice.reason = subsystemReason(console, gui, fromFolder, mainSubsystem);
  std::string name = subsystemName(choice.console ? 3 : 2);
  choice.how = console || gui ? name + " (" + choice.reason + ")" : name + ", " + choice.reason;
  return choice;
}

static void checkCapacity(const char* option, const std::u16string& text, size_t capacity) {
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
