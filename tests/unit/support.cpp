#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

std::u16string u16(const std::string& text) { return native::utf16Of(text); }

std::string utf8(const std::u16string& text) { return native::utf8Of(text); }

uint32_t entryChecksum(const std::string& content) {
  uint32_t c = (uint32_t)crc32(0, (const Bytef*)content.data(), (uInt)content.size());
  return c == 0 ? 1 : c;
}

static void putLittleEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out.push_back((char)(value >> (8 * i)));
}

std::string fileStream(const std::vector<StreamEntry>& entries) {
  std::string out;
  for (const StreamEntry& entry : entries) {
    for (char16_t unit : entry.name) putLittleEndian(out, unit, 2);
    putLittleEndian(out, 0, 2);
    putLittleEndian(out, entry.content.size(), 8);
    putLittleEndian(out, entry.overrideChecksum ? entry.checksum : entryChecksum(entry.content), 4);
    out += entry.content;
  }
  putLittleEndian(out, 0, 2);
  return out;
}

std::string compressFrame(const std::string& stream, int windowLog, int level, bool checksum) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string out(ZSTD_compressBound(stream.size()) + 1024, '\0');
  ZSTD_inBuffer in = {stream.data(), stream.size(), 0};
  ZSTD_outBuffer to = {&out[0], out.size(), 0};
  size_t left = ZSTD_compressStream2(context, &to, &in, ZSTD_e_end);
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(left) || left != 0) throw std::runtime_error("compression failed");
  out.resize(to.pos);
  return out;
}

std::string attachedBlock(const std::string& frame) {
  std::string out = "ZUQ" + frame;
  while (out.size() % 8 != 0) out.push_back('\0');
  putLittleEndian(out, out.size(), 8);
  return out;
}

// Writable storage behind the launcher's read-only build constants: the
// launcher sees them through const declarations of the same names.
extern "C" {
char16_t targetSpec[4096];
char16_t companyName[256];
char16_t productName[256];
char16_t versionText[64];
uint32_t launcherOptions;
uint32_t keptBuilds;
uint64_t streamLength;
unsigned char attachedData[64 << 20];
uint64_t attachedDataLength;
}

static void store(char16_t* to, size_t capacity, const std::u16string& text) {
  if (text.size() >= capacity) throw std::runtime_error("constant too long");
  std::copy(text.begin(), text.end(), to);
  to[text.size()] = 0;
}

void installConstants(const std::u16string& spec, const std::u16string& company,
                      const std::u16string& product, const std::u16string& version) {
  store(targetSpec, 4096, spec);
  store(companyName, 256, company);
  store(productName, 256, product);
  store(versionText, 64, version);
}

void installOptions(uint32_t options, uint32_t keep) {
  launcherOptions = options;
  keptBuilds = keep;
}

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
