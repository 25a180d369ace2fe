// The reader of a program's looks on version resources the packer itself
// writes: every text comes back, and no cut or flipped byte makes it read
// outside the resource (the sanitizers watch).
#include <gtest/gtest.h>

#include <string>

#include "image/program_looks.h"
#include "image/resource_section.h"
#include "platform/utf.h"

namespace {

LauncherSettings sampleSettings() {
  LauncherSettings settings;
  settings.company = u"Vantrel, LLC";
  settings.product = u"Orvane Tessaline";
  settings.description = u"Tessaline \u00e9diteur \U0001F600";
  settings.copyright = u"(c) 2026";
  settings.version = u"3.3.0.7";
  settings.versionNumbers[0] = 3, settings.versionNumbers[1] = 3, settings.versionNumbers[2] = 0;
  settings.versionNumbers[3] = 7;
  settings.originalFilename = "T.exe";
  settings.internalName = "T";
  return settings;
}

TEST(ProgramLooks, ReadsBackTheVersionResourceItWrites) {
  LauncherSettings settings = sampleSettings();
  std::string bytes = versionResource(settings);
  ProgramLooks looks;
  readVersionResource((const unsigned char*)bytes.data(), bytes.size(), looks);
  EXPECT_EQ(looks.versionDamage, "");
  EXPECT_TRUE(looks.hasVersion);
  EXPECT_EQ(toUtf8(looks.company), toUtf8(settings.company));
  EXPECT_EQ(toUtf8(looks.product), toUtf8(settings.product));
  EXPECT_EQ(toUtf8(looks.description), toUtf8(settings.description));
  EXPECT_EQ(toUtf8(looks.copyright), toUtf8(settings.copyright));
  ASSERT_TRUE(looks.hasFileVersion);
  for (int i = 0; i < 4; i++) EXPECT_EQ(looks.fileVersion[i], settings.versionNumbers[i]);
}

TEST(ProgramLooks, CutOrFlippedResourcesStayInBounds) {
  std::string bytes = versionResource(sampleSettings());
  for (size_t length = 0; length < bytes.size(); length++) {
    // Each cut is copied to a buffer of its own length, so reading past it is caught.
    std::string cut = bytes.substr(0, length);
    ProgramLooks looks;
    readVersionResource((const unsigned char*)cut.data(), cut.size(), looks);
    if (length < 6) EXPECT_NE(looks.versionDamage, "") << length;
  }
  for (size_t at = 0; at < bytes.size(); at++) {
    for (unsigned char flip : {0x01, 0x80, 0xFF}) {
      std::string damaged = bytes;
      damaged[at] = (char)(damaged[at] ^ flip);
      ProgramLooks looks;
      readVersionResource((const unsigned char*)damaged.data(), damaged.size(), looks);
    }
  }
}

}  // namespace
