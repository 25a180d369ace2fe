#include "link.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "assembly.h"
#include "cleanup.h"
#include "fail.h"
#include "files.h"
#include "resources.h"

#ifndef QUARLO_DEFAULT_RUNTIME
#define QUARLO_DEFAULT_RUNTIME "build/windows/runtime"
#endif
#ifndef QUARLO_DEFAULT_DATA
#define QUARLO_DEFAULT_DATA "resources"
#endif

static std::string folderFromEnvironment(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  return value != NULL && value[0] != 0 ? value : fallback;
}

// The MinGW-w64 tools; other names (an MSYS2 UCRT64 shell has plain gcc, g++
// and windres) come through the environment.
static const std::string assembler = folderFromEnvironment("QUARLO_MINGW_CC", "x86_64-w64-mingw32-gcc-posix");
static const std::string resourceCompiler = folderFromEnvironment("QUARLO_MINGW_WINDRES", "x86_64-w64-mingw32-windres");
static const std::string linker = folderFromEnvironment("QUARLO_MINGW_CXX", "x86_64-w64-mingw32-g++-posix");

std::string runtimeFolder() { return folderFromEnvironment("QUARLO_RUNTIME", QUARLO_DEFAULT_RUNTIME); }
std::string dataFolder() { return folderFromEnvironment("QUARLO_DATA", QUARLO_DEFAULT_DATA); }

void checkRuntime(const std::string& folder) {
  for (const char* name : {"libquarlo-launcher.a", "libzstd.a"}) {
    std::string path = folder + "/" + name;
    if (access(path.c_str(), R_OK) != 0) {
      failSystem(path + ": the launcher runtime is missing (build the Windows tree, or set QUARLO_RUNTIME)");
    }
  }
}

std::string makeWorkFolder() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != NULL && base[0] != 0 ? base : "/tmp") + "/quarlo-pack-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (mkdtemp(buffer.data()) == NULL) failErrno(pattern + ": cannot create a work folder");
  if (!rememberTemporaryDirectory(buffer.data())) failSystem("the work folder's path is too long");
  return buffer.data();
}

std::string workFile(const std::string& workFolder, const std::string& name) {
  std::string path = workFolder + "/" + name;
  if (!rememberTemporaryFile(path.c_str())) failSystem(path + ": too many temporary files");
  return path;
}

// Runs a tool in `folder` and waits; fails the run unless it exits with 0.
// The pipe tells a tool that cannot be started from one that failed.
static void runTool(const std::vector<std::string>& arguments, const std::string& folder) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back((char*)argument.c_str());
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) failErrno("pipe");
  fflush(stdout);
  fflush(stderr);
  blockCleanupSignals(true);
  pid_t child = fork();
  if (child < 0) failErrno("fork");
  if (child == 0) {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    blockCleanupSignals(false);
    int code = 0;
    if (chdir(folder.c_str()) == 0) execvp(argv[0], argv.data());
    code = errno;
    if (write(report[1], &code, sizeof code) < 0) _exit(127);
    _exit(127);
  }
  rememberChild(child);
  blockCleanupSignals(false);
  close(report[1]);
  int code = 0;
  ssize_t got;
  while ((got = read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) failErrno("waitpid");
  }
  forgetChild();
  if (got == (ssize_t)sizeof code) failSystem(arguments[0] + ": cannot run: " + strerror(code));
  if (WIFSIGNALED(status)) failSystem(arguments[0] + ": stopped by signal " + std::to_string(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) {
    failSystem(arguments[0] + ": failed with exit code " + std::to_string(WEXITSTATUS(status)));
  }
}

void linkLauncher(const LauncherSettings& settings, const std::string& workFolder, uint64_t attachedLength,
                  const std::string& manifestPath, const std::string& runtime, const std::string& output) {
  writeWholeFile(workFile(workFolder, "constants.S"), constantsAssembly(settings, attachedLength));
  writeWholeFile(workFile(workFolder, "resources.rc"), resourceScript(settings));
  writeWholeFile(workFile(workFolder, "icon.ico"), settings.iconBytes);
  copyFile(manifestPath, workFile(workFolder, "manifest.xml"));
  workFile(workFolder, "constants.o");
  workFile(workFolder, "resources.o");

  // Names relative to the work folder: its random path stays out of the objects.
  runTool({assembler, "-c", "constants.S", "-o", "constants.o"}, workFolder);
  runTool({resourceCompiler, "-O", "coff", "--codepage", "65001", "-i", "resources.rc", "-o", "resources.o"},
          workFolder);
  const char* subsystem = settings.console ? "console" : "windows";
  // The runtime's entry, wWinMain, sits in an archive that the C runtime's
  // start-up (linked after it) calls: -u pulls it in.
  runTool({linker, "-municode", "-static", "-s", "-o", output, "constants.o", "resources.o", "-Wl,-u,wWinMain",
           "-L" + runtime,
           "-lquarlo-launcher", "-lzstd", "-lz", "-lshell32", settings.console ? "-mconsole" : "-mwindows",
           std::string("-Wl,--subsystem,") + subsystem + ":6.0", "-Wl,--major-os-version,6,--minor-os-version,0",
           // 64-bit images are large-address-aware by default: ld takes no switch for it.
           "-Wl,--dynamicbase,--high-entropy-va,--nxcompat,--tsaware",
           // reserve,commit in one argument: -Wl would split it at the comma.
           "-Xlinker", "--stack", "-Xlinker", "0x968000,0x1000", "-Wl,--heap,0x100000", "-Wl,--no-insert-timestamp",
           // Page-aligned sections let the loader map the image, attached data
           // included, from the file instead of copying it into private memory.
           "-Wl,--file-alignment,0x1000"},
          workFolder);
}
