// The spec checks of the packer: the launcher's grammar and token list, the
// fully qualified start, the typical expansion and the path-length warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "settings/spec_check.h"

namespace {

// Each call returns a fresh copy, so a test can change one field without touching the others. The
// launcher name ends in upper-case ".EXE", which makes the {PROGRAM_BASE} check further down also
// show that the extension is dropped in that letter case.
SpecValues values() {
  SpecValues values;
  values.company = u"Vantrel, LLC";
  values.product = u"Orvane Tessaline";
  values.version = u"3.3.0.0";
  values.launcherName = u"Tessaline.EXE";
  return values;
}

// Puts one reason or warning on each line for the trace, so that a wrong count shows the texts
// that were really returned.
std::string joined(const std::vector<std::string>& reasons) {
  std::string all;
  for (const std::string& reason : reasons) all += reason + "\n";
  return all;
}

// Each part is searched for in the reason at the same index, so a row fixes the number of reasons
// and their order, but only as much of the wording as it spells out.
struct SpecCase {
  std::u16string spec;
  std::vector<const char*> reasonParts;  // in order; empty: accepted
};

TEST(SpecCheck, RefusesWhatCannotExpandIntoAFullPath) {
  const std::string known = "; the known tokens are {TEMP}, {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}, {PID}, {HOME}, "
                      "{CACHE_DIR}, {COMPANY}, {PRODUCT}, {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}, {RANDOM}, "
                      "{TIME_US}, {TIME}, in any letter case, and {BUILD_ID}, the build id the packer puts in its "
                      "place";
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
      {u"{CACHE_DIR}\\x-{BUILD_ID}", {}},  // the pack-time token
      {u"{CACHE_DIR}\\{build_id}\\{BUILD_ID", {"the \"{\" at character 24 is never closed"}},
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

// One row per class: refused (the rule), warned (each warning), or accepted
// without a word.
TEST(SpecCheck, TemplatesThatStayTheUsersOwn) {
  // A row with a refusal has its warnings left unchecked, so its empty list there says nothing
  // about them. A row without one must give no reasons and exactly the listed warnings.
  struct Case {
    std::u16string spec;
    const char* refusal;                // a part of the one reason; null: it packs
    std::vector<const char*> warnings;  // parts, in order
  };
  // The full sentence is matched, advice included, so rewording the warning means changing it
  // here.
  const char* outside = "outside the user's own profile: other users of the machine may be able to write into it, "
                        "and a DLL placed there would run inside the application; a template that starts with "
                        "{CACHE_DIR} avoids it";
  // Begins with the colon that directly follows the token list in the warning. It is checked apart
  // from the rows, which name only the tokens.
  const char* perStart = ": every start unpacks into a new folder, and nothing ever removes the old ones";
  // The last row shows how tokens are listed: "{time}", "{RANDOM}", "{TIME_US}" and "{TIME}" come
  // out as {TIME}, {RANDOM}, {TIME_US}, in order of first appearance, in upper case and without
  // the repeat. The warning about the place comes before the one about the tokens.
  const Case cases[] = {
      {u"{CACHE_DIR}\\Vantrel\\Tessaline\\3.3.0.0", nullptr, {}},
      {u"{HOME}\\Apps\\x", nullptr, {}},
      {u"{home}", nullptr, {}},
      {u"{CACHE_DIR}\\.hidden\\x..y\\v1.0", nullptr, {}},  // dots inside a name are fine
      {u"{CACHE_DIR}\\..\\..\\Windows\\x", "the folder \"..\" names the folder itself or the one above it", {}},
      {u"{CACHE_DIR}\\.\\x", "the folder \".\" names the folder itself", {}},
      {u"{CACHE_DIR}\\\\x", "an empty folder name", {}},
      {u"{CACHE_DIR}\\x\\", "an empty folder name", {}},
      {u"{CACHE_DIR}\\x \\y", "the folder \"x \" ends in a blank, which Windows drops", {}},
      {u"{CACHE_DIR}\\x\\y.", "the folder \"y.\" ends in a dot, which Windows drops", {}},
      {u"\\\\.\\PhysicalDrive0\\x", "it starts with \\\\.\\, a device or raw-namespace path", {}},
      {u"\\\\?\\C:\\x", "it starts with \\\\?\\, a device", {}},
      {u"\\??\\C:\\x", "it starts with \\??\\, a device", {}},
      {u"//?/C:/x", "it starts with //?/, a device", {}},
      {u"{CACHE_DIR}\\{COMPANY}\\x", nullptr, {}},
      {u"{PROGRAM_DIR}\\app", nullptr, {outside}},
      {u"{TEMP}\\app", nullptr, {outside}},
      {u"C:\\app", nullptr, {outside}},
      {u"\\\\server\\share\\app", nullptr, {outside}},
      {u"{HOME}x\\app", nullptr, {outside}},  // a folder beside the profile, not in it
      {u"{CACHE_DIR}\\app\\{PID}", nullptr, {"the template holds {PID}"}},
      {u"{TEMP}\\{time}-{RANDOM}-{TIME_US}-{TIME}", nullptr,
       {outside, "the template holds {TIME}, {RANDOM}, {TIME_US}:"}},
  };
  for (const Case& test : cases) {
    std::vector<std::string> reasons = checkSpec(test.spec, values());
    // Warnings are drawn from the template alone, without the build values, so a company or
    // product name cannot change them.
    std::vector<std::string> warnings = specWarnings(test.spec);
    SCOPED_TRACE(toUtf8(test.spec) + "\n" + joined(reasons) + joined(warnings));
    if (test.refusal != nullptr) {
      ASSERT_EQ(reasons.size(), 1u);
      EXPECT_NE(reasons[0].find(test.refusal), std::string::npos);
      continue;
    }
    EXPECT_TRUE(reasons.empty());
    ASSERT_EQ(warnings.size(), test.warnings.size());
    for (size_t i = 0; i < warnings.size(); i++) EXPECT_NE(warnings[i].find(test.warnings[i]), std::string::npos);
    // The token warning is looked for in the last place, after a possible warning about the place.
    // The word "holds" tells them apart, as the text in `outside` does not contain it.
    if (!warnings.empty() && warnings.back().find("holds") != std::string::npos) {
      EXPECT_NE(warnings.back().find(perStart), std::string::npos);
    }
  }
}

// The company, product and version placed in a template are judged as its own text.
TEST(SpecCheck, ValuesPlacedInATemplateFollowItsRules) {
  struct Case {
    std::u16string spec, company;
    const char* reason;
  };
  // A backslash inside the value splits folders just as one in the template does: "a \b" becomes
  // the folders "a " and "b", and the first is refused. In the last row the value supplies the
  // start of the path, giving "\\?\C:\x".
  const Case cases[] = {
      {u"{CACHE_DIR}\\{COMPANY}\\x", u"..", "the folder \"..\" names"},
      {u"{CACHE_DIR}\\{COMPANY}\\x", u"a \\b", "the folder \"a \" ends in a blank"},
      {u"{CACHE_DIR}\\{COMPANY}\\x", u"a\\\\b", "an empty folder name"},
      {u"{COMPANY}\\x", u"\\\\?\\C:", "it starts with \\\\?\\"},
  };
  for (const Case& test : cases) {
    SpecValues placed = values();
    // Only the company differs from the usual values, so the single reason expected below must
    // come from it.
    placed.company = test.company;
    std::vector<std::string> reasons = checkSpec(test.spec, placed);
    SCOPED_TRACE(toUtf8(test.company) + "\n" + joined(reasons));
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find(test.reason), std::string::npos);
  }
}

// The template itself is acceptable here, so the refusal can come only from the "|" in the
// company. The reason is compared whole, which also fixes its wording.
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
  // Checks that the user name in the typical home is 20 units long, since that length goes into
  // every path length estimated from it.
  EXPECT_EQ(home.size() - std::u16string(u"C:\\Users\\").size(), 20u);
  EXPECT_EQ(typicalExpansion(u"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}", values()),
            home + u"\\AppData\\Local\\Vantrel, LLC\\Orvane Tessaline\\3.3.0.0");
  // The "|" only separates three expansions made in one call; expanding does not refuse it,
  // although checkSpec does. {PROGRAM_BASE} is the launcher's path without its extension, and
  // {PROGRAM_DIR} is the folder holding it.
  EXPECT_EQ(typicalExpansion(u"{PROGRAM_BASE}|{PROGRAM_DIR}|{TEMP}", values()),
            home + u"\\Downloads\\Tessaline|" + home + u"\\Downloads|" + home + u"\\AppData\\Local\\Temp");
  // Only the length is compared: one unit for the backslash and 11 for the expansion of {RANDOM}.
  EXPECT_EQ(typicalExpansion(u"{HOME}\\{RANDOM}", values()).size(), home.size() + 12);
}

TEST(SpecCheck, WarnsOnlyPastTheShortPathLimit) {
  std::u16string folder = u"C:\\" + std::u16string(100, u'f');  // 103 units
  std::vector<std::u16string> names = {u"app.exe", std::u16string(155, u'n')};
  EXPECT_EQ(pathLengthWarning(folder, names), "");  // 103 + 1 + 155 = 259
  // "sub\" adds 4 units to the 152, so the path is 103 + 1 + 156 = 260, one past the longest that
  // passes. The warning must name this entry and not the 155-unit one, which still fits.
  names.push_back(u"sub\\" + std::u16string(152, u'm'));
  std::string warning = pathLengthWarning(folder, names);
  EXPECT_NE(warning.find("sub\\" + std::string(152, 'm') + ": under a typical cache folder its path would be 260 "
                         "characters"),
            std::string::npos)
      << warning;
  EXPECT_NE(warning.find("unless long paths are enabled"), std::string::npos);
  // Without names there is no path to measure, so the result is empty.
  EXPECT_EQ(pathLengthWarning(folder, {}), "");
}

}  // namespace
