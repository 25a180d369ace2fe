// The extended-length form that the Windows packer gives every path before a
// file call: any full path, short or past 260 units, leaves with "\\?\" in
// front, and paths the prefix would change the meaning of stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"

namespace {

// A full path of exactly `units` UTF-16 units: `root`, then folders of 40 units.
std::u16string fullPathOf(const std::u16string& root, size_t units) {
  std::u16string path = root;
  while (path.size() < units) {
    path += path.back() == u'\\' ? u"" : u"\\";
    path += std::u16string(std::min<size_t>(40, units - path.size()), u'\u00e9');
  }
  return path.substr(0, units);
}

TEST(LongPath, EveryFullPathGetsThePrefixAtEveryLength) {
  struct Shape {
    std::u16string root, prefix;
    size_t rootLength;  // the units of root that the prefix replaces
  };
  const Shape shapes[] = {
      {u"C:\\", u"\\\\?\\", 0},
      {u"z:\\", u"\\\\?\\", 0},
      {u"\\\\build-host\\share\\", u"\\\\?\\UNC\\", 2},
  };
  for (const Shape& shape : shapes) {
    for (size_t units : {shape.root.size(), (size_t)100, (size_t)259, (size_t)260, (size_t)261, (size_t)4096,
                         (size_t)32000}) {
      std::u16string full = fullPathOf(shape.root, units);
      std::u16string extended = extendedLengthPath(full);
      EXPECT_EQ(extended, shape.prefix + full.substr(shape.rootLength)) << units << " units";
    }
  }
}

TEST(LongPath, PathsThePrefixWouldChangeStayAsTheyAre) {
  const std::u16string unchanged[] = {
      u"\\\\?\\C:\\already\\extended",
      u"\\\\?\\UNC\\server\\share\\x",
      u"\\\\.\\CONOUT$",
      u"\\\\.\\C:",
      u"C:relative",
      u"relative\\name.txt",
      u"",
  };
  for (const std::u16string& path : unchanged) {
    EXPECT_EQ(extendedLengthPath(path), path);
  }
}

}  // namespace
