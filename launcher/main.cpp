#include "main.h"

#include "../resources/constants.h"
#include "../payload/build_state.h"
#include "../payload/extract.h"
#include "../payload/lock.h"
#include "../payload/old_builds.h"
#include "../payload/payload.h"
#include "../run/environment.h"
#include "../run/expand.h"
#include "../run/identity.h"
#include "child.h"
#include "../core/fatal.h"
#include "../core/buffers.h"
#include "../core/text.h"

// Variables that a parent launcher may have exported for its own run; this
// run makes its own values.
static void prepareEnvironment() {
  unsetEnvironmentValue("QUARLO_ONEFILE_START");
  unsetEnvironmentValue("QUARLO_ONEFILE_TIME_US");
  unsetEnvironmentValue("QUARLO_ONEFILE_RANDOM");
  WCHAR processId[128];
  formatProcessId(processId);
  setEnvironmentValue("QUARLO_ONEFILE_PARENT", processId);
}

// Tells the child where its launcher lives and how it was called.
static void describeLauncher() {
  copyText(launcherDirectory, launcherDirectoryCapacity, getLauncherPath());
  long cut = lastBackslash(launcherDirectory, 0);
  if (cut >= 0) launcherDirectory[cut] = 0;
  setEnvironmentValue("QUARLO_ONEFILE_DIRECTORY", launcherDirectory);
  setEnvironmentValue("QUARLO_ORIGINAL_ARGV0", programArgumentZero());
}

DWORD launcherMain() {
  SetDllDirectoryW(W(""));  // no libraries from the current directory
  prepareEnvironment();
  if (!expandSpec(targetDirectory, targetSpec, pathCapacity)) fatalExpandSpec(targetSpec);
  normalizeTargetDirectory();
  if (!registerConsoleHandler()) fatalError("Error, failed to register signal handler.");
  if (!checkSignature(attachedData)) fatalError("Error, couldn't find attached data header.");
  openPayloadReader(attachedData, attachedDataLength);
  lockTargetDirectory();
  // Marked in use, and recorded, under the lock before anything is unpacked,
  // so that no remover ever takes this build, whatever its own launcher's
  // options, and a first start cut short is recorded all the same. With
  // --keep-builds the lock stays until the program is started.
  markBuildInUse();
  if (keptBuilds > 0) recordBuild();
  if (!quickCheckBuild()) {
    extractFiles();
    finishPayload();  // a damaged frame starts nothing
    saveBuildState();
  }
  if (keptBuilds == 0) unlockTargetDirectory();
  closePayloadReader();
  describeLauncher();
  return launchChild();
}
