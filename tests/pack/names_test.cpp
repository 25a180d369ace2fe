// The Windows name rules the packer enforces, the names --extract refuses,
// UTF-8 decoding and the case fold.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf.h"
#include "tree/names.h"

namespace {

// Shared by the component and containment tests. The reason is searched for this part, not
// compared whole, so the wording around it may change.
struct NameCase {
  std::u16string name;
  const char* reasonPart;  // nullptr: accepted
};

// A device name is recognised in either case from the text before the first dot, less its trailing
// blanks, so "nul .txt" counts as "nul". The digit must be 1 to 9 and stand alone, which lets
// "com0" and "lpt10" through.
TEST(Names, WindowsComponentRules) {
  const NameCase cases[] = {
      {u"readme.txt", nullptr},
      {u"con", "\"con\" is a reserved device name"},
      {u"CON.txt", "\"CON\" is a reserved device name"},
      {u"Aux.tar.gz", "\"Aux\" is a reserved"},
      {u"nul .txt", "\"nul\" is a reserved"},
      {u"prn", "reserved"},
      {u"com1", "reserved"},
      {u"LPT9.log", "reserved"},
      {u"com0", nullptr},
      {u"lpt10", nullptr},
      {u"console", nullptr},
      {u"com", nullptr},
      {u"name.", "ends in a dot"},
      {u"name ", "ends in a blank"},
      {u".hidden", nullptr},
      {u"a<b", "character <"},
      {u"a>b", "character >"},
      {u"a:b", "character :"},
      {u"a\"b", "character \""},
      {u"a|b", "character |"},
      {u"a?b", "character ?"},
      {u"a*b", "character *"},
      {u"a\\b", "backslash"},
      {u"a\x1f", "control character"},
      {u"tab\tname", "control character"},
      {u"caf\u00e9 \U0001F600", nullptr},
  };
  for (const NameCase& test : cases) {
    std::string reason = checkComponent(test.name);
    if (test.reasonPart == nullptr) {
      EXPECT_EQ(reason, "") << toUtf8(test.name);
    } else {
      EXPECT_NE(reason.find(test.reasonPart), std::string::npos) << toUtf8(test.name) << ": " << reason;
    }
  }
}

// A main program's text made a folder of the default spec: what comes out is
// always a name Windows accepts, or nothing.
TEST(Names, FolderNamesFromProgramTexts) {
  struct Case {
    std::u16string text, folder;
  };
  // Each unusable character becomes one underscore, so a colon, a quote or a brace keeps its place
  // in the text. Dots and blanks at the end are cut, which leaves nothing of " . ". A device name
  // gets its underscore right after the stem, before any blank or extension: "nul .x" becomes
  // "nul_ .x".
  const Case cases[] = {
      {u"Vantrel, LLC", u"Vantrel, LLC"},
      {u"AC/DC: \"Live\"?", u"AC_DC_ _Live__"},
      {u"a<b>c|d*e\\f", u"a_b_c_d_e_f"},
      {u"{COMPANY}", u"_COMPANY_"},          // braces would read as a token
      {u"Tab\tand\x1F", u"Tab_and_"},
      {u"Ends. . .", u"Ends"},
      {u"CON", u"CON_"},
      {u"aux.txt", u"aux_.txt"},
      {u"LPT9", u"LPT9_"},
      {u"nul .x", u"nul_ .x"},
      {u"COM0", u"COM0"},                    // not a device
      {u"CONSOLE", u"CONSOLE"},
      {u"caf\u00e9 \U0001F600", u"caf\u00e9 \U0001F600"},
      {u" . ", u""},
      {u"", u""},
  };
  for (const Case& test : cases) {
    std::u16string folder = folderNameFrom(test.text);
    EXPECT_EQ(toUtf8(folder), toUtf8(test.folder)) << toUtf8(test.text);
    // Ties the two functions together: a rule added to checkComponent must also be met by
    // folderNameFrom, or this fails.
    if (!folder.empty()) EXPECT_EQ(checkComponent(folder), "") << toUtf8(test.text);
  }
}

// Both slashes separate components here, so "a/../x" is caught like its backslash form. Dots
// matter only as a whole component: "..x\\y.." passes, although the component rules above refuse a
// name ending in a dot. "C:x" is refused without any separator, because a drive prefix alone leads
// out of the folder.
TEST(Names, ExtractionStaysInside) {
  const NameCase cases[] = {
      {u"app.exe", nullptr},
      {u"lib\\sub\\x.dll", nullptr},
      {u"..\\x", "\"..\""},
      {u"a\\..\\..\\x", "\"..\""},
      {u"a/../x", "\"..\""},
      {u".\\x", "\".\""},
      {u"\\x", "absolute"},
      {u"/x", "absolute"},
      {u"C:\\x", "drive"},
      {u"C:x", "drive"},
      {u"a\\\\b", "empty path component"},
      {u"a\\", "empty path component"},
      {u"..x\\y..", nullptr},
  };
  for (const NameCase& test : cases) {
    std::string reason = checkContainedName(test.name);
    if (test.reasonPart == nullptr) {
      EXPECT_EQ(reason, "") << toUtf8(test.name);
    } else {
      EXPECT_NE(reason.find(test.reasonPart), std::string::npos) << toUtf8(test.name) << ": " << reason;
    }
  }
}

TEST(Utf, DecodesStrictly) {
  struct Case {
    std::string bytes;
    bool valid;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain", true, u"plain"},
      {"caf\xc3\xa9", true, u"caf\u00e9"},
      {"\xe2\x82\xac", true, u"\u20ac"},
      {"\xf0\x9f\x98\x80", true, u"\U0001F600"},
      {"\xef\xbf\xbf", true, u"\uffff"},
      {"\xff", false, u""},
      {"\xc0\xaf", false, u""},          // overlong "/"
      {"\xe0\x80\xaf", false, u""},      // overlong "/"
      {"\xed\xa0\x80", false, u""},      // a surrogate
      {"\xf4\x90\x80\x80", false, u""},  // above U+10FFFF
      {"\xc3", false, u""},              // cut
      {"\xe2\x82", false, u""},          // cut
      {"a\x80", false, u""},             // a stray continuation byte
  };
  // Valid input must also survive the way back. Strict UTF-8 has a single encoding for each
  // character, so the bytes have to come out identical. For refused input the text is left
  // unchecked.
  for (const Case& test : cases) {
    std::u16string text;
    EXPECT_EQ(decodeUtf8(test.bytes, text), test.valid) << describeBytes(test.bytes);
    if (test.valid) {
      EXPECT_EQ(text, test.text) << describeBytes(test.bytes);
      std::string back;
      EXPECT_TRUE(encodeUtf8(text, back, true));
      EXPECT_EQ(back, test.bytes);
    }
  }
  std::string bytes;
  // A high surrogate with no partner has no UTF-8 form. The strict call refuses it, and the
  // lenient one writes U+FFFD, the bytes EF BF BD, in its place.
  EXPECT_FALSE(encodeUtf8(u"a\xd800", bytes, true));
  EXPECT_TRUE(encodeUtf8(u"a\xd800", bytes, false));
  EXPECT_EQ(bytes, "a\xef\xbf\xbd");
}

TEST(Utf, FoldsCaseAsWindowsCompares) {
  // The fold goes to upper case one UTF-16 unit at a time. A surrogate half such as 0xD83D maps to
  // itself, so letters outside the basic plane keep their case.
  const std::pair<char16_t, char16_t> pairs[] = {
      {u'a', u'A'}, {u'z', u'Z'}, {u'A', u'A'}, {u'1', u'1'}, {u'\u00e9', u'\u00c9'},
      {u'\u03b1', u'\u0391'}, {u'\u0436', u'\u0416'}, {u'\uff41', u'\uff21'}, {u'\xd83d', u'\xd83d'},
  };
  for (const auto& pair : pairs) EXPECT_EQ(foldUnit(pair.first), pair.second) << (unsigned)pair.first;
  EXPECT_EQ(foldText(u"Caf\u00e9.TXT"), foldText(u"CAF\u00c9.txt"));
  EXPECT_NE(foldText(u"a.txt"), foldText(u"b.txt"));
}

}  // namespace
