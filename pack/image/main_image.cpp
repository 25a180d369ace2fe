#include "main_image.h"

#include <stdint.h>
#include <stdio.h>

#include "pe.h"
#include "../platform/utf.h"

static const uint16_t machineX86 = 0x14C, machineX64 = 0x8664, machineArm64 = 0xAA64, machineArm64ec = 0xA641;
static const uint32_t resourceManifest = 24;

static std::string machineName(uint16_t machine) {
  struct Known {
    uint16_t machine;
    const char* name;
  };
  static const Known known[] = {
      {machineX86, "x86"},           {machineX64, "x64"},         {machineArm64, "ARM64"},
      {machineArm64ec, "ARM64EC"},
      {0x1C0, "ARM"},                {0x1C4, "ARM Thumb-2"},      {0x200, "Itanium"},
      {0x166, "MIPS"},               {0x184, "Alpha"},            {0x1F0, "PowerPC"},
      {0x5032, "RISC-V 32"},         {0x5064, "RISC-V 64"},       {0xEBC, "EFI byte code"},
  };
  char code[16];
  snprintf(code, sizeof code, "0x%04X", machine);
  for (const Known& entry : known) {
    if (entry.machine == machine) return std::string(entry.name) + " (" + code + ")";
  }
  return std::string("machine type ") + code;
}

static bool isArm64(uint16_t machine) { return machine == machineArm64 || machine == machineArm64ec; }

// Why the x64 launcher cannot start an image of `machine`, on x64 Windows or
// on Windows on ARM (which starts ARM64 programs from it); empty when it can.
static std::string machineProblem(uint16_t machine, uint16_t magic) {
  if (machine == machineX64 || machine == machineX86 || isArm64(machine)) {
    bool wide = magic == 0x20B;
    if (wide != (machine != machineX86)) {
      return std::string("a ") + (wide ? "PE32+" : "PE32") + " header with the machine " + machineName(machine) +
             ", which Windows refuses";
    }
    return "";
  }
  return "built for " + machineName(machine) + ", which 64-bit Windows cannot run (build it for x64 or x86)";
}

// Why Windows would refuse to start the image as a process; empty when it starts.
static std::string imageProblem(const PeImage& image) {
  if (!image.hasMz) {
    return "not a Windows program: it does not begin with \"MZ\" (a text file or another format named .exe?)";
  }
  if (!image.hasPe) return "not a Windows program: an MZ header without a PE image (a DOS program or a damaged file)";
  if (!image.valid) return "not a Windows program: its PE headers are cut short or damaged";
  if (image.characteristics & imageFileDll) return "a DLL, not a program: Windows cannot start it as a process";
  if (!(image.characteristics & imageFileExecutable)) {
    return "not an executable image: the linker did not mark it runnable (a failed or partial link?)";
  }
  std::string machine = machineProblem(image.machine, image.magic);
  if (!machine.empty()) return machine;
  if (image.subsystem != 2 && image.subsystem != 3) {
    return "built for " + subsystemName(image.subsystem) +
           ", neither the GUI nor the console one: Windows cannot start it as a process (a driver, a boot or EFI "
           "program?)";
  }
  return "";
}

MainImageVerdict checkMainImage(const unsigned char* data, size_t size) {
  MainImageVerdict verdict;
  PeImage image = readPeImage(data, size);
  if (image.valid) verdict.subsystem = image.subsystem;
  verdict.problem = imageProblem(image);
  if (!verdict.problem.empty()) return verdict;
  verdict.looks = readProgramLooks(image, data, size);
  if (isArm64(image.machine)) {
    verdict.warnings.push_back("built for " + machineName(image.machine) +
                               ", which runs only on Windows on ARM: x64 Windows cannot start it");
  }

  const unsigned char* manifest = nullptr;
  size_t length = 0;
  if (!findResource(image, data, size, resourceManifest, &manifest, &length)) return verdict;
  std::string elevation = requestedElevation(std::string((const char*)manifest, length));
  // Why the launcher never elevates, and what does instead.
  const std::string instead =
      ". The launcher keeps asInvoker because it runs the program from a folder of the user's, which any of the "
      "user's unelevated programs can write: elevated code started from there can be replaced. Install a program "
      "that needs elevation with an installer, into a folder only administrators can write";
  if (elevation == "highestAvailable") {
    verdict.warnings.push_back("its manifest asks for elevation (highestAvailable): a standard user runs it as is, "
                               "but the launcher cannot elevate it, so for a member of Administrators every start "
                               "fails with error 740 (\"The requested operation requires elevation\")" + instead);
  } else if (!elevation.empty()) {
    verdict.warnings.push_back("its manifest asks for elevation (" + elevation +
                               "): the launcher runs as the user who starts it and cannot elevate it, so every "
                               "start fails with error 740 (\"The requested operation requires elevation\")" +
                               instead);
  }
  return verdict;
}

// UTF-16 manifests (with a byte-order mark) are read as their ASCII letters.
static std::string manifestText(const std::string& bytes) {
  if (bytes.size() < 2) return bytes;
  bool little = (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE;
  bool big = (unsigned char)bytes[0] == 0xFE && (unsigned char)bytes[1] == 0xFF;
  if (!little && !big) return bytes;
  std::string text;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    unsigned char low = (unsigned char)bytes[little ? i : i + 1], high = (unsigned char)bytes[little ? i + 1 : i];
    text.push_back(high == 0 && low < 0x80 ? (char)low : '?');
  }
  return text;
}

static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static bool sameAscii(const std::string& text, const char* word) {
  std::u16string folded = foldText(toUtf16(text)), expected = foldText(toUtf16(word));
  return folded == expected;
}

// The attributes of the first requestedExecutionLevel element (any namespace prefix).
std::string requestedElevation(const std::string& bytes) {
  std::string text = manifestText(bytes);
  size_t at = text.find("requestedExecutionLevel");
  if (at == std::string::npos) return "";
  size_t end = text.find('>', at);
  if (end == std::string::npos) end = text.size();
  std::string level, uiAccess;
  size_t i = at + 23;
  while (i < end) {
    while (i < end && (isBlank(text[i]) || text[i] == '/')) i++;
    size_t nameStart = i;
    while (i < end && text[i] != '=' && !isBlank(text[i])) i++;
    std::string name = text.substr(nameStart, i - nameStart);
    while (i < end && isBlank(text[i])) i++;
    if (i >= end || text[i] != '=') break;
    i++;
    while (i < end && isBlank(text[i])) i++;
    if (i >= end || (text[i] != '"' && text[i] != '\'')) break;
    char quote = text[i++];
    size_t valueStart = i;
    while (i < end && text[i] != quote) i++;
    std::string value = text.substr(valueStart, i - valueStart);
    i++;
    if (name == "level") level = value;
    if (name == "uiAccess") uiAccess = value;
  }
  if (sameAscii(level, "requireAdministrator")) return "requireAdministrator";
  if (sameAscii(level, "highestAvailable")) return "highestAvailable";
  if (sameAscii(uiAccess, "true")) return "uiAccess";
  return "";
}
