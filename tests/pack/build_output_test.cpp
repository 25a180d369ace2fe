// The texts a build tool reads: a dependency file's paths, and JSON strings.
#include <gtest/gtest.h>

#include <string>

#include "report/json.h"
#include "output/depfile.h"

namespace {

TEST(Depfile, PathsEscapedForMakefileRules) {
  const struct {
    const char* path;
    const char* escaped;
  } cases[] = {
      {"plain/file.txt", "plain/file.txt"},
      {"my app/a b.txt", "my\\ app/a\\ b.txt"},
      {"one#1", "one\\#1"},
      {"$HOME", "$$HOME"},
      {"back\\slash", "back\\slash"},        // alone it stays one
      {"end\\ space", "end\\\\\\ space"},     // before a space it doubles, then the space's own
      {"C:/Program Files/x", "C:/Program\\ Files/x"},  // a drive's colon as it is
      {"my:app/a:b", "my\\:app/a\\:b"},                 // any other escaped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(escapeMakePath(c.path), c.escaped);
  }
}

TEST(Depfile, EachInputOnceInOrder) {
  // The second "b" is dropped and the first keeps its place, so the order is that of first use,
  // not alphabetical.
  EXPECT_EQ(dependencyText("out.exe", {"b", "a", "b"}), "out.exe: \\\n  b \\\n  a\n");
  // Without inputs the rule ends at its colon, with no trailing backslash that would join the next
  // line to it.
  EXPECT_EQ(dependencyText("out.exe", {}), "out.exe:\n");
}

TEST(Json, StringsEscaped) {
  EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // 0x7F is escaped too, although JSON allows it raw.
  EXPECT_EQ(jsonString(std::string("\x01\n\x7f", 3)), "\"\\u0001\\n\\u007f\"");
  EXPECT_EQ(jsonString("\xc3\xa9t\xc3\xa9"), "\"\xc3\xa9t\xc3\xa9\"");
}

TEST(Json, NestedDocument) {
  JsonWriter json;
  json.beginObject();
  // The largest 64-bit unsigned value, which a detour through a double or a signed type would
  // change.
  json.number("n", 18446744073709551615ull);
  json.beginArray("a");
  // Array elements have no key, hence the null name.
  json.text(nullptr, "x");
  json.boolean(nullptr, false);
  json.endArray();
  json.beginObject("empty");
  json.endObject();
  json.null("z");
  json.endObject();
  EXPECT_EQ(json.document(), "{\n  \"n\": 18446744073709551615,\n  \"a\": [\n    \"x\",\n    false\n  ],\n"
                             "  \"empty\": {},\n  \"z\": null\n}\n");
}

}  // namespace
