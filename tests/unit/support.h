// Test support for the native build: attached-data blocks made here
// (attached_data.h), the build constants as test-settable storage, and runs
// in a child process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "../../platform/posix/faults.h"
#include "attached_data.h"

std::u16string u16(const std::string& utf8);
std::string utf8(const std::u16string& text);

// The build constants the launcher reads.
void installConstants(const std::u16string& spec, const std::u16string& company = u"Vantrel, LLC",
                      const std::u16string& product = u"Orvane Tessaline",
                      const std::u16string& version = u"3.3.0.0");
// The QUARLO_OPTION_ bits and the --keep-builds count.
void installOptions(uint32_t options, uint32_t keep = 0);
void installStreamLength(uint64_t bytes);  // of the file stream: the unpack window's whole bar
void installBuildId(uint64_t id);          // the build id as a number
void installAttachedData(const std::string& block);
void resetConstants();  // all zero, as at a process's start

// A fresh drive root for this test, under a temporary directory.
std::string freshDriveRoot();
std::string readFile(const std::string& posixPath);
void writeFile(const std::string& posixPath, const std::string& content);
bool fileExists(const std::string& posixPath);

struct RunResult {
  bool exited = false;
  int exitCode = -1;
  bool aborted = false;  // ended by SIGABRT
  std::string out, err;
  std::vector<native::MessageBoxRecord> boxes;  // message boxes the run showed
};
// Runs `body` in a forked child with standard output and error captured; the
// child exits with body's result.
RunResult runIsolated(const std::function<int()>& body);
