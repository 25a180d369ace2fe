// The spec checks of the packer: the launcher's grammar and token list, the
// fully qualified start, the typical expansion and the path-length warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "tree/spec_check.h"

namespace {

SpecValues values() {
  SpecValues values;
  values.company = u"Vantrel, LLC";
  values.product = u"Orvane Tessaline";
  values.version = u"3.3.0.0";
  values.launcherName = u"Tessaline.EXE";
  return values;
}

std::string joined(const std::vector<std::string>& reasons) {
  std::string all;
  for (const std::string& reason : reasons) all += reason + "\n";
  return all;
}

struct SpecCase {
  std::u16string spec;
  std::vector<const char*> reasonParts;  // in order; empty: accepted
};

TEST(SpecCheck, RefusesWhatCannotExpandIntoAFullPath) {
  const std::string known = "; the known tokens are {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {HOME}, "
                      "{CACHE_DIR}, {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}, {RANDOM}, "
                      "{TIME_US}, {TIME}, in any letter case";
  const std::string unknown = "unknown token {VERSIO}" + known, unclosed = "character 14 is never closed" + known;
  const SpecCase cases[] = {
      {u"{CACHE_DIR}\\Orvane\\Runtime\\Tessaline\\3.3.0", {}},
      {u"{cache_dir}\\{Company}\\{product_VERSION}", {}},  // ASCII letters in any case
      {u"{TEMP}\\{PID}-{RANDOM}-{TIME}-{TIME_US}", {}},
      {u"{HOME}", {}},
      {u"{PROGRAM_DIR}\\x", {}},
      {u"{PROGRAM_BASE}.files", {}},
      {u"C:\\Apps\\x", {}},
      {u"d:/apps", {}},
      {u"\\\\server\\share\\apps", {}},
      {u"\\\\?\\C:\\apps", {}},
      {u"{CACHE_DIR}\\a}b", {}},  // a "}" without an open token is literal, as the launcher reads it
      {u"{CACHE_DIR}\\{VERSIO}", {unknown.c_str()}},
      {u"{CACHE_DIR}\\{}", {"unknown token {}"}},
      {u"{CACHE_DIR}\\{\u00c9T\u00c9}", {"unknown token {\u00c9T\u00c9}"}},  // only A to Z fold
      {u"{CACHE_DIR}\\{cache_d\u0131r}", {"unknown token"}},
      {u"{CACHE_DIR}\\{A}\\{B}", {"unknown token {A}", "unknown token {B}; the known tokens"}},
      {u"{CACHE_DIR}\\x{PRODUCT", {unclosed.c_str()}},
      {u"{CACHE_DIR}\\{A{HOME}", {"the \"{\" at character 13 is never closed"}},  // the launcher drops "{A"
      {u"{CACHE_DIR", {"the \"{\" at character 1 is never closed"}},
      {u"apps\\x", {"a relative path"}},
      {u"{PID}\\x", {"a relative path"}},
      {u"{COMPANY}\\x", {"a relative path"}},
      {u"\\apps", {"from the root of whichever drive is current"}},
      {u"C:apps", {"a drive without a backslash"}},
      {u"{CACHE_DIR}\\a|b\\c?", {"a folder name holds the character |", "a folder name holds the character ?"}},
      {u"{CACHE_DIR}\\x:y", {"a folder name holds the character :, which Windows refuses"}},
      {u"{CACHE_DIR}\\tab\there", {"a folder name holds a control character"}},
      {u"C:\\apps\\con\\x", {"the folder \"con\" is a reserved device name"}},
      {u"{CACHE_DIR}\\Aux.files", {"the folder \"Aux.files\" is a reserved device name"}},
      {u"{CACHE_DIR}\\console\\com10", {}}, {u"{CACHE_DIR}\\com0", {"\"com0\" is a reserved device name"}},
      {u"x\\{NOPE}", {"a relative path", "unknown token {NOPE}"}},
      {u"{NOPE}\\x", {"unknown token {NOPE}"}},  // nothing known at the start: no relative-path guess
  };
  for (const SpecCase& test : cases) {
    std::vector<std::string> reasons = checkSpec(test.spec, values());
    SCOPED_TRACE(toUtf8(test.spec) + "\n" + joined(reasons));
    ASSERT_EQ(reasons.size(), test.reasonParts.size());
    for (size_t i = 0; i < reasons.size(); i++) {
      EXPECT_NE(reasons[i].find(test.reasonParts[i]), std::string::npos) << test.reasonParts[i];
    }
  }
}

TEST(SpecCheck, BuildConstantsCountAsChosenText) {
  SpecValues piped = values();
  piped.company = u"A|B";
  std::vector<std::string> reasons = checkSpec(u"{CACHE_DIR}\\{COMPANY}", piped);
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], "a folder name holds the character |, which Windows refuses");
  // The launcher's own name stands in for a path the user picks; it is not checked.
  piped.launcherName = u"a|b.exe";
  EXPECT_TRUE(checkSpec(u"{PROGRAM_BASE}.files", piped).empty());
}

TEST(SpecCheck, TypicalExpansionUsesTheBuildValues) {
  const std::u16string home = typicalHome;
  EXPECT_EQ(home.size() - std::u16string(u"C:\\Users\\").size(), 20u);
  EXPECT_EQ(typicalExpansion(u"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", values()),
            home + u"\\AppData\\Local\\Vantrel, LLC\\Orvane Tessaline\\3.3.0.0");
  EXPECT_EQ(typicalExpansion(u"{PROGRAM_BASE}|{PROGRAM_DIR}|{TEMP}", values()),
            home + u"\\Downloads\\Tessaline|" + home + u"\\Downloads|" + home + u"\\AppData\\Local\\Temp");
  EXPECT_EQ(typicalExpansion(u"{HOME}\\{RANDOM}", values()).size(), home.size() + 12);
}

TEST(SpecCheck, WarnsOnlyPastTheShortPathLimit) {
  std::u16string folder = u"C:\\" + std::u16string(100, u'f');  // 103 units
  std::vector<std::u16string> names = {u"app.exe", std::u16string(155, u'n')};
  EXPECT_EQ(pathLengthWarning(folder, names), "");  // 103 + 1 + 155 = 259
  names.push_back(u"sub\\" + std::u16string(152, u'm'));
  std::string warning = pathLengthWarning(folder, names);
  EXPECT_NE(warning.find("sub\\" + std::string(152, 'm') + ": under a typical cache folder its path would be 260 "
                         "characters"),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("unless long paths are enabled"), std::string::npos);
  EXPECT_EQ(pathLengthWarning(folder, {}), "");
}

}  // namespace
