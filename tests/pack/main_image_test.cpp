// The checks of the main program: which PE images Windows x64 starts, and
// the elevation a manifest asks for.
#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "image/main_image.h"

namespace {

// Stores the low bytes of value, lowest first, as PE headers hold their numbers: value 0x8664 with
// width 2 becomes 64 86. It overwrites and never grows the string, so at + width must not exceed
// its size.
void put(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; i++) bytes[at + (size_t)i] = (char)(value >> (8 * i));
}

// The defaults describe an accepted x64 GUI program, so a case written as {} needs no change. The
// tests fill the fields by position, so their order must stay.
struct Headers {
  uint16_t machine = 0x8664;
  uint16_t characteristics = 0x0022;  // executable, large-address aware
  uint16_t magic = 0x20B;
  uint16_t subsystem = 2;
};

// A DOS header, "PE\0\0", the file header and an optional header without data directories.
std::string image(const Headers& headers) {
  // 0x40 bytes of DOS header, 24 for the signature and file header, 112 for a PE32+ optional
  // header up to its directories: 200 in all. Fields not set below stay zero, among them the count
  // of data directories.
  std::string bytes(0x40 + 24 + 112, '\0');
  bytes[0] = 'M', bytes[1] = 'Z';
  // The DOS header's pointer to the PE signature, which follows it directly at 0x40.
  put(bytes, 0x3C, 0x40, 4);
  // The explicit length keeps the two zero bytes, at which a plain literal would end; a shorter
  // replacement would shift every later offset.
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  put(bytes, 0x44, headers.machine, 2);
  // The file header starts at 0x44, behind the signature, and holds the optional header's size at
  // +16.
  put(bytes, 0x44 + 16, 112, 2);
  put(bytes, 0x44 + 18, headers.characteristics, 2);
  put(bytes, 0x58, headers.magic, 2);
  // The optional header starts at 0x58, and its subsystem lies at +68 in PE32 and PE32+ alike, so
  // one offset serves both magics.
  put(bytes, 0x58 + 68, headers.subsystem, 2);
  return bytes;
}

// An empty result means the image was accepted; warnings are not seen here.
std::string verdictOf(const std::string& bytes) {
  return checkMainImage((const unsigned char*)bytes.data(), bytes.size()).problem;
}

TEST(MainImage, StartsOnlyProgramsForX64OrX86OrWindowsOnArm) {
  struct Case {
    const char* label;
    Headers headers;
    const char* problemPart;  // nullptr: accepted
    const char* warningPart = nullptr;  // for an accepted one: nullptr, no warning
  };
  const Case cases[] = {
      {"x64 GUI", {}, nullptr},
      {"x64 console", {0x8664, 0x0022, 0x20B, 3}, nullptr},
      {"x86 under WOW64", {0x14C, 0x0102, 0x10B, 2}, nullptr},
      {"a DLL", {0x8664, 0x2022, 0x20B, 2}, "a DLL, not a program"},
      {"not marked executable", {0x8664, 0x0020, 0x20B, 2}, "not an executable image"},
      // Windows on ARM starts them from the x64 launcher; x64 Windows does not.
      {"ARM64", {0xAA64, 0x0022, 0x20B, 2}, nullptr, "ARM64 (0xAA64), which runs only on Windows on ARM"},
      {"ARM64EC", {0xA641, 0x0022, 0x20B, 3}, nullptr, "ARM64EC (0xA641), which runs only on Windows on ARM"},
      {"ARM64 DLL", {0xAA64, 0x2022, 0x20B, 2}, "a DLL, not a program"},
      {"ARM64 with a PE32 header", {0xAA64, 0x0022, 0x10B, 2}, "a PE32 header with the machine ARM64"},
      {"ARM Thumb-2", {0x1C4, 0x0102, 0x10B, 2}, "ARM Thumb-2 (0x01C4), which 64-bit Windows cannot run"},
      {"Itanium", {0x200, 0x0022, 0x20B, 2}, "Itanium (0x0200)"},
      {"unknown machine", {0x1234, 0x0022, 0x20B, 2}, "machine type 0x1234"},
      {"x86 with a PE32+ header", {0x14C, 0x0102, 0x20B, 2}, "a PE32+ header with the machine x86"},
      {"x64 with a PE32 header", {0x8664, 0x0022, 0x10B, 2}, "a PE32 header with the machine x64"},
      {"native subsystem", {0x8664, 0x0022, 0x20B, 1}, "built for subsystem 1, neither the GUI nor the console"},
      {"EFI application", {0x8664, 0x0022, 0x20B, 10}, "subsystem 10"},
      {"no optional header magic", {0x8664, 0x0022, 0x0107, 2}, "its PE headers are cut short or damaged"},
  };
  for (const Case& test : cases) {
    std::string bytes = image(test.headers);
    MainImageVerdict verdict = checkMainImage((const unsigned char*)bytes.data(), bytes.size());
    std::string problem = verdict.problem;
    if (test.problemPart == nullptr) {
      EXPECT_EQ(problem, "") << test.label;
      // Joined, so that the expected part may stand in any warning and an empty text shows there
      // was none.
      std::string warnings;
      for (const std::string& warning : verdict.warnings) warnings += warning;
      if (test.warningPart == nullptr) EXPECT_EQ(warnings, "") << test.label;
      else EXPECT_NE(warnings.find(test.warningPart), std::string::npos) << test.label << ": " << warnings;
    } else {
      EXPECT_NE(problem.find(test.problemPart), std::string::npos) << test.label << ": " << problem;
    }
  }
}

TEST(MainImage, RefusesWhatIsNoPeImage) {
  // The header pointer leads inside these 128 bytes, but to zeros instead of a PE signature.
  std::string dos(128, '\0');
  dos[0] = 'M', dos[1] = 'Z';
  put(dos, 0x3C, 0x40, 4);
  // Ends 6 bytes into the optional header, though the file header still promises 112.
  std::string cut = image(Headers()).substr(0, 0x40 + 30);
  const std::pair<std::string, const char*> cases[] = {
      {"", "does not begin with \"MZ\""},
      {"#!/bin/sh\necho this is no program\n", "does not begin with \"MZ\""},
      {"MZ", "does not begin with \"MZ\""},  // shorter than a DOS header
      {dos, "an MZ header without a PE image"},
      {cut, "cut short or damaged"},
  };
  for (const auto& test : cases) {
    EXPECT_NE(verdictOf(test.first).find(test.second), std::string::npos) << test.second;
  }
}

// An optional header too short for its data directories, at the file's end:
// each size is copied to a buffer of its own length, so a read past it is caught.
TEST(MainImage, ShortOptionalHeadersAtTheEndStayInBounds) {
  // The machine follows the magic, since a mismatched pair is a problem of its own.
  for (uint16_t magic : {0x10B, 0x20B}) {
    // 70 is the smallest size that still holds the two-byte subsystem at +68; 112 is all that
    // image() writes.
    for (uint32_t optionalSize = 70; optionalSize <= 112; optionalSize++) {
      std::string bytes = image(Headers{magic == 0x20B ? (uint16_t)0x8664 : (uint16_t)0x14C, 0x0022, magic, 3});
      put(bytes, 0x44 + 16, optionalSize, 2);
      // The file now ends exactly where the optional header does; at 112 the length stays 200.
      bytes.resize(0x58 + optionalSize);
      std::vector<unsigned char> file(bytes.begin(), bytes.end());
      MainImageVerdict verdict = checkMainImage(file.data(), file.size());
      // 3 is not the default of Headers, so it shows that the field was read from these bytes.
      EXPECT_EQ(verdict.subsystem, 3) << magic << " " << optionalSize;
      EXPECT_TRUE(verdict.looks.icon.empty()) << magic << " " << optionalSize;
    }
  }
}

TEST(MainImage, ElevationTheManifestAsksFor) {
  // The expected text is the level in its usual spelling whatever the manifest's case, and empty
  // where no elevation is asked for.
  const std::pair<const char*, const char*> cases[] = {
      {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", ""},
      {"<requestedExecutionLevel level='requireAdministrator' uiAccess='false'/>", "requireAdministrator"},
      {"<ms_asmv3:requestedExecutionLevel\r\n  uiAccess=\"false\" level = \"highestAvailable\" />", "highestAvailable"},
      {"<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"true\"/>", "uiAccess"},
      {"<requestedExecutionLevel level=\"RequireAdministrator\"/>", "requireAdministrator"},
      {"<requestedExecutionLevel level=\"requireAdministrator", "requireAdministrator"},  // cut: what is there counts
      {"<assembly><trustInfo/></assembly>", ""},
      {"", ""},
  };
  for (const auto& test : cases) EXPECT_EQ(requestedElevation(test.first), test.second) << test.first;
  // UTF-16 with a byte-order mark, as some resource compilers store it.
  std::string wide = "\xFF\xFE";
  // Each ASCII character becomes a little-endian UTF-16 unit, its own byte and then a zero, to fit
  // the FF FE mark.
  for (char c : std::string("<requestedExecutionLevel level=\"highestAvailable\"/>")) wide += std::string(1, c) + '\0';
  EXPECT_EQ(requestedElevation(wide), "highestAvailable");
}

}  // namespace
