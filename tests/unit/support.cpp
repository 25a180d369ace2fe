#include "support.h"

#include "../../resources/constants_layout.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

std::u16string u16(const std::string& text) { return native::utf16Of(text); }

std::string utf8(const std::u16string& text) { return native::utf8Of(text); }

// Writable storage behind the launcher's read-only build constants, of the
// capacities a launcher image gives them: the launcher sees them through
// const declarations of the same names. The attached array is as large as
// the tests' blocks need; in an image the packer grows it to the block.
extern "C" {
char16_t targetSpec[QUARLO_SPEC_CAPACITY];
char16_t companyName[QUARLO_NAME_CAPACITY];
char16_t productName[QUARLO_NAME_CAPACITY];
char16_t versionText[QUARLO_VERSION_CAPACITY];
uint32_t launcherOptions;
uint32_t keptBuilds;
uint64_t streamLength;
uint64_t packedBuildId;
unsigned char attachedData[64 << 20];
uint64_t attachedDataLength;
}

// Refuses what the packer would refuse: a text with its ending 0 beyond the capacity.
template <size_t capacity>
static void store(char16_t (&to)[capacity], const std::u16string& text) {
  if (text.size() >= capacity) throw std::runtime_error("constant too long");
  std::copy(text.begin(), text.end(), to);
  to[text.size()] = 0;
}

void installConstants(const std::u16string& spec, const std::u16string& company,
                      const std::u16string& product, const std::u16string& version) {
  store(targetSpec, spec);
  store(companyName, company);
  store(productName, product);
  store(versionText, version);
}

void installOptions(uint32_t options, uint32_t keep) {
  launcherOptions = options;
  keptBuilds = keep;
}

void installStreamLength(uint64_t bytes) { streamLength = bytes; }

void installBuildId(uint64_t id) { packedBuildId = id; }

void installAttachedData(const std::string& block) {
  if (block.size() > sizeof attachedData) throw std::runtime_error("block too large");
  std::copy(block.begin(), block.end(), attachedData);
  attachedDataLength = block.size();
}

void resetConstants() {
  memset(targetSpec, 0, sizeof targetSpec);
  memset(companyName, 0, sizeof companyName);
  memset(productName, 0, sizeof productName);
  memset(versionText, 0, sizeof versionText);
  launcherOptions = 0;
  keptBuilds = 0;
  streamLength = 0;
  packedBuildId = 0;
  memset(attachedData, 0, attachedDataLength);
  attachedDataLength = 0;
}

std::string freshDriveRoot() {
  char pattern[] = "/tmp/quarlo-unit-XXXXXX";
  if (mkdtemp(pattern) == NULL) throw std::runtime_error("mkdtemp failed");
  std::string root = pattern;
  native::setDriveRoot(root);
  return root;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

RunResult runIsolated(const std::function<int()>& body) {
  char outName[] = "/tmp/quarlo-out-XXXXXX";
  char errName[] = "/tmp/quarlo-err-XXXXXX";
  int outFile = mkstemp(outName);
  int errFile = mkstemp(errName);
  char boxName[] = "/tmp/quarlo-box-XXXXXX";
  close(mkstemp(boxName));
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    dup2(outFile, 1);
    dup2(errFile, 2);
    native::recordMessageBoxesTo(boxName);
    int code = body();
    exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitCode = WEXITSTATUS(status);
  result.aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
  result.out = readFile(outName);
  result.err = readFile(errName);
  result.boxes = native::readMessageBoxRecords(boxName);
  unlink(boxName);
  close(outFile);
  close(errFile);
  unlink(outName);
  unlink(errName);
  return result;
}

// The launcher leaves its short heap copies to the end of the process by
// design, so leak reports would only repeat that.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
