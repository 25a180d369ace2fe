// The reader of a program's looks on the resources the packer itself writes:
// every text and image comes back, and no cut or flipped byte makes it read
// outside them (the sanitizers watch) or hand on an icon that is none.
#include <gtest/gtest.h>

#include <string>

#include "image/icon.h"
#include "image/pe.h"
#include "image/program_looks.h"
#include "image/resource_section.h"
#include "platform/utf.h"
#include "base/bytes.h"

namespace {

// An .ico of one 16 x 16 32-bit bitmap.
std::string oneImageIcon() {
  std::string image;
  for (uint32_t field : {40u, 16u, 32u}) appendLittle(image, field, 4);
  appendLittle(image, 1, 2), appendLittle(image, 32, 2);
  image.append(24, '\0');
  for (int i = 0; i < 16 * 16 * 4 + 64; i++) image.push_back((char)(i * 7));
  std::string icon;
  appendLittle(icon, 0, 2), appendLittle(icon, 1, 2), appendLittle(icon, 1, 2);
  icon += std::string("\x10\x10\0\0", 4);
  appendLittle(icon, 1, 2), appendLittle(icon, 32, 2);
  appendLittle(icon, image.size(), 4), appendLittle(icon, 22, 4);
  return icon + image;
}

// A PE32+ image whose one section is `resources`, placed at 0x1000.
std::string imageWith(const ResourceSection& resources) {
  const size_t optional = 0x40 + 24, optionalSize = 112 + 16 * 8, table = optional + optionalSize;
  std::string image(0x200, '\0');
  image[0] = 'M', image[1] = 'Z';
  putLittle(image, 0x3C, 0x40, 4);
  image.replace(0x40, 4, std::string("PE\0\0", 4));
  putLittle(image, 0x44, 0x8664, 2);
  putLittle(image, 0x46, 1, 2);
  putLittle(image, 0x54, optionalSize, 2);
  putLittle(image, 0x56, 0x22, 2);
  putLittle(image, optional, 0x20B, 2);
  putLittle(image, optional + 68, 2, 2);
  putLittle(image, optional + 108, 16, 4);
  std::string placed = placeResourceSection(resources, 0x1000);
  putLittle(image, optional + 112 + 16, 0x1000, 4);
  putLittle(image, optional + 112 + 20, placed.size(), 4);
  image.replace(table, 5, ".rsrc");
  putLittle(image, table + 8, placed.size(), 4);
  putLittle(image, table + 12, 0x1000, 4);
  putLittle(image, table + 16, placed.size(), 4);
  putLittle(image, table + 20, 0x200, 4);
  return image + placed;
}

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
  settings.iconBytes = oneImageIcon();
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

TEST(ProgramLooks, ReadsBackTheResourceSectionItWrites) {
  LauncherSettings settings = sampleSettings();
  std::string image = imageWith(resourceSection(settings, "<assembly/>"));
  const unsigned char* data = (const unsigned char*)image.data();
  ProgramLooks looks = readProgramLooks(readPeImage(data, image.size()), data, image.size());
  EXPECT_EQ(looks.iconDamage, "");
  EXPECT_EQ(looks.versionDamage, "");
  EXPECT_EQ(looks.icon, settings.iconBytes);
  EXPECT_EQ(looks.iconImages, 1u);
  EXPECT_EQ(toUtf8(looks.company), toUtf8(settings.company));
}

// A flipped byte may still leave a readable tree, but an icon handed on is a
// whole one; a cut section is damage, never an icon silently missing.
TEST(ProgramLooks, DamagedResourceSectionsGiveDamageOrWholeLooks) {
  LauncherSettings settings = sampleSettings();
  ResourceSection section = resourceSection(settings, "<assembly/>");
  std::string image = imageWith(section);
  // Every byte of the directories and data entries, and the start of each resource's data.
  size_t tables = section.addressFields.back() + 16;
  for (size_t at = 0x200; at < 0x200 + tables; at++) {
    for (unsigned char flip : {0x01, 0x10, 0x80}) {
      std::string damaged = image;
      damaged[at] = (char)(damaged[at] ^ flip);
      const unsigned char* data = (const unsigned char*)damaged.data();
      ProgramLooks looks = readProgramLooks(readPeImage(data, damaged.size()), data, damaged.size());
      if (!looks.icon.empty()) EXPECT_EQ(checkIcon(looks.icon), "") << "byte " << at;
    }
  }
  for (size_t length = 0x200; length < image.size(); length += 7) {
    std::string cut = image.substr(0, length);
    const unsigned char* data = (const unsigned char*)cut.data();
    ProgramLooks looks = readProgramLooks(readPeImage(data, cut.size()), data, cut.size());
    EXPECT_TRUE(looks.icon.empty() || checkIcon(looks.icon).empty()) << "cut at " << length;
    EXPECT_FALSE(looks.icon.empty() && looks.iconDamage.empty()) << "cut at " << length;
  }
}

// A group that names one large image over and over would make an icon many
// times the file's size: it is damage, and nothing that large is made.
TEST(ProgramLooks, AGroupNamingOneImageOverAndOverIsDamage) {
  const uint32_t count = 2000;
  std::string large = oneImageIcon().substr(22), small = large.substr(0, 40);
  large.append(64 * 1024, '\x5A');
  std::string icon;
  appendLittle(icon, 0, 2), appendLittle(icon, 1, 2), appendLittle(icon, count, 2);
  for (uint32_t i = 0; i < count; i++) {
    icon += std::string("\x10\x10\0\0", 4);
    appendLittle(icon, 1, 2), appendLittle(icon, 32, 2);
    appendLittle(icon, i == 0 ? large.size() : small.size(), 4);
    appendLittle(icon, 6 + 16 * count + (i == 0 ? 0 : large.size() + 40 * (i - 1)), 4);
  }
  icon += large;
  for (uint32_t i = 1; i < count; i++) icon += small;
  ASSERT_EQ(checkIcon(icon), "");
  LauncherSettings settings = sampleSettings();
  settings.iconBytes = icon;
  std::string image = imageWith(resourceSection(settings, "<assembly/>"));
  // The group as the section holds it: its header, then 14-byte entries that end in the image's id.
  std::string header;
  appendLittle(header, 0, 2), appendLittle(header, 1, 2), appendLittle(header, count, 2);
  size_t group = image.find(header + std::string("\x10\x10\0\0", 4));
  ASSERT_NE(group, std::string::npos);
  uint32_t first = (uint32_t)readLittle(image, group + 6 + 12, 2);
  for (uint32_t i = 1; i < count; i++) putLittle(image, group + 6 + 14 * i + 12, first, 2);
  const unsigned char* data = (const unsigned char*)image.data();
  ProgramLooks looks = readProgramLooks(readPeImage(data, image.size()), data, image.size());
  EXPECT_EQ(looks.icon, "");
  EXPECT_NE(looks.iconDamage.find("names more image data than the program's file holds"), std::string::npos)
      << looks.iconDamage;
}

}  // namespace
