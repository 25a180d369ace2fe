// The .gitignore rules of --exclude and --include: what each form matches,
// that the last match decides, that case never matters, and the patterns
// that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf.h"
#include "tree/patterns.h"

namespace {

std::vector<Pattern> patternsOf(const std::vector<std::string>& texts) {
  std::vector<Pattern> patterns;
  for (const std::string& text : texts) {
    Pattern pattern;
    std::string problem = parsePattern(text, false, pattern);
    EXPECT_EQ(problem, "") << text;
    patterns.push_back(pattern);
  }
  return patterns;
}

struct MatchCase {
  const char* pattern;
  const char* name;
  bool isFolder;
  bool matches;
};

TEST(Patterns, OnePatternAgainstNames) {
  const MatchCase cases[] = {
      // No "/": a name at any depth.
      {"*.pdb", "app.pdb", false, true},
      {"*.pdb", "bin/x64/app.pdb", false, true},
      {"*.pdb", "app.pdb.txt", false, false},
      {"*.pdb", "pdb", false, false},
      {"cache", "a/b/cache", true, true},
      {"cache", "a/cache/b", false, false},  // the folder matches; its files only through it
      // Case never matters, ASCII or not.
      {"*.PDB", "App.pdb", false, true},
      {"Ärger.txt", "ärger.TXT", false, true},
      // "*" and "?" stop at "/".
      {"docs/*.txt", "docs/a.txt", false, true},
      {"docs/*.txt", "docs/sub/a.txt", false, false},
      {"a?c", "abc", false, true},
      {"a?c", "a/c", false, false},
      {"a?c", "ac", false, false},
      // A "/" at the start or inside anchors at the top.
      {"/readme.txt", "readme.txt", false, true},
      {"/readme.txt", "docs/readme.txt", false, false},
      {"docs/readme.txt", "docs/readme.txt", false, true},
      {"docs/readme.txt", "x/docs/readme.txt", false, false},
      // A trailing "/" matches folders only.
      {"tests/", "tests", true, true},
      {"tests/", "tests", false, false},
      {"tests/", "src/tests", true, true},
      // "**".
      {"**/__pycache__/", "__pycache__", true, true},
      {"**/__pycache__/", "lib/python/__pycache__", true, true},
      {"**/logs/*.log", "logs/a.log", false, true},
      {"**/logs/*.log", "x/y/logs/a.log", false, true},
      {"data/**", "data/a/b.bin", false, true},
      {"data/**", "data", true, false},
      {"a/**/b", "a/b", false, true},
      {"a/**/b", "a/x/y/b", false, true},
      {"a/**/b", "a/xb", false, false},
      {"a**b", "axxb", false, true},  // not a whole component: a "*"
      {"a**b", "ax/b", false, false},
      // Sets and escapes.
      {"[abc].txt", "b.txt", false, true},
      {"[abc].txt", "d.txt", false, false},
      {"[!abc].txt", "d.txt", false, true},
      {"[^abc].txt", "a.txt", false, false},
      {"file[0-9].dat", "file7.dat", false, true},
      {"file[0-9].dat", "filex.dat", false, false},
      {"[]x].txt", "].txt", false, true},
      {"a[/]b", "a/b", false, false},
      {"[*].txt", "*.txt", false, true},  // a set of one is the character itself
      {"[*].txt", "a.txt", false, false},
      {"[[]1].txt", "[1].txt", false, true},
      {"\\!keep", "!keep", false, true},  // "\" anchors, and the "!" is a character
      // "\" is "/", as in every name a listing shows.
      {"\\*.txt", "*.txt", false, true},
      {"\\*.txt", "a.txt", false, true},
      {"\\*.txt", "sub/a.txt", false, false},
      {"data\\img\\", "data/img", true, true},
      {"data\\img\\", "data/img", false, false},
      {"data\\img\\", "x/data/img", true, false},
      {"docs\\*.txt", "docs/a.txt", false, true},
      {"**\\logs\\", "a/logs", true, true},
      // Runs of "**/" are one.
      {"**/**/x", "x", false, true},
      {"**/**/x", "a/b/x", false, true},
      {"a/**/**/b", "a/b", false, true},
      {"a/**/**/b", "a/c/d/b", false, true},
      {"a/**/**/b", "a/c/d/e", false, false},
      {"**", "x", false, true},
      {"**", "a/b/c", false, true},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    std::vector<Pattern> patterns = patternsOf({c.pattern});
    EXPECT_EQ(decidingPattern(patterns, toUtf16(c.name), c.isFolder) == 0, c.matches);
  }
}

// Patterns whose matching, by trying the ways one after another, would take
// longer than anyone waits for names of a few hundred characters: "*a" 30
// times over 200 "a"s without the "b" tries about 10^35 ways. Here each is
// one pass over the name.
TEST(Patterns, NoPatternTriesWaysOneAfterAnother) {
  std::string stars, folders, anchoredFolders;
  for (int i = 0; i < 30; i++) stars += "*a";
  for (int i = 0; i < 50; i++) folders += "**/";
  for (int i = 0; i < 30; i++) anchoredFolders += "**/a/";
  std::string as(200, 'a'), deep;
  for (int i = 0; i < 120; i++) deep += "a/";
  const struct {
    std::string pattern, name;
    bool matches;
  } cases[] = {
      {stars + "*b", as, false},
      {stars + "*b", as + "b", true},
      {stars + "*b", as + "/b", false},
      {folders + "x", deep + "y", false},
      {folders + "x", deep + "x", true},
      {anchoredFolders + "b", deep + "c", false},
      {anchoredFolders + "b", deep + "b", true},
      {"/" + stars + "/**", as + "/" + as, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 20) + "... against " + c.name.substr(0, 20) + "...");
    std::vector<Pattern> patterns = patternsOf({c.pattern});
    EXPECT_EQ(decidingPattern(patterns, toUtf16(c.name), false) == 0, c.matches);
  }
}

TEST(Patterns, TheLastMatchDecides) {
  std::vector<Pattern> patterns = patternsOf({"*.dll", "!important.dll", "/important.dll"});
  EXPECT_TRUE(isLeftOut(patterns, u"x.dll", false));
  EXPECT_FALSE(isLeftOut(patterns, u"sub/important.dll", false));  // the "!" came after "*.dll"
  EXPECT_TRUE(isLeftOut(patterns, u"important.dll", false));       // the anchored one came last
  EXPECT_FALSE(isLeftOut(patterns, u"x.exe", false));              // nothing matched
  EXPECT_EQ(decidingPattern(patterns, u"sub/important.dll", false), 1);
}

TEST(Patterns, IncludeIsANegatedPattern) {
  Pattern excluded, included;
  ASSERT_EQ(parsePattern("*.pdb", false, excluded), "");
  ASSERT_EQ(parsePattern("keep.pdb", true, included), "");
  EXPECT_EQ(included.text, "!keep.pdb");
  std::vector<Pattern> patterns = {excluded, included};
  EXPECT_FALSE(isLeftOut(patterns, u"bin/KEEP.pdb", false));
  EXPECT_TRUE(isLeftOut(patterns, u"bin/other.pdb", false));
}

TEST(Patterns, RefusedPatterns) {
  const struct {
    const char* text;
    const char* reasonPart;
  } cases[] = {
      {"", "empty"},
      {"/", "empty"},
      {"!", "empty"},
      {"a//b", "empty component"},
      {"file[0-9.dat", "without its \"]\""},
      {"\xff.txt", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Pattern pattern;
    EXPECT_NE(parsePattern(c.text, false, pattern).find(c.reasonPart), std::string::npos);
  }
}

}  // namespace
