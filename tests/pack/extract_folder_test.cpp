// The files --extract creates: each component relative to its parent
// folder, never through a link, whether the link was there before or came
// while the folder was written.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string freshFolder() {
  std::string pattern = testing::TempDir() + "quarlo-extract-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  EXPECT_NE(mkdtemp(name.data()), nullptr);
  return name.data();
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

TEST(ExtractFolder, NeverWritesThroughALink) {
  struct Case {
    const char* label;
    std::vector<std::string> links;  // relative paths inside the folder made links to `outside`
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"a link in place of the first folder", {"sub"}, {"sub", "f.txt"}},
      {"a link in place of a deeper folder", {"a/b"}, {"a", "b", "c", "f.txt"}},
      {"a link in place of the file", {"f.txt"}, {"f.txt"}},
      {"a link to a file in place of a folder", {"x"}, {"x", "f.txt"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    std::string root = freshFolder(), outside = freshFolder();
    std::string into = root + "/into";
    ASSERT_EQ(mkdir(into.c_str(), 0755), 0);
    ExtractFolder folder;
    ASSERT_TRUE(openExtractFolder(into, folder));
    // The links come after the folder was found empty, as a race would bring them.
    for (const std::string& link : test.links) {
      std::string at = into + "/" + link;
      mkdir(at.substr(0, at.rfind('/')).c_str(), 0755);
      ASSERT_EQ(symlink((outside + (link == "x" ? "/file" : "")).c_str(), at.c_str()), 0);
    }
    FILE* file = createBelow(folder, test.components);
    EXPECT_EQ(file, nullptr);
    if (file != nullptr) fclose(file);
    // O_EXCL meets the link itself at the last component: EEXIST.
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR || errno == EEXIST) << strerror(errno);
    EXPECT_FALSE(exists(outside + "/f.txt"));
    EXPECT_FALSE(exists(outside + "/c"));
    closeExtractFolder(folder);
  }
}

TEST(ExtractFolder, CreatesFoldersAndNewFilesOnly) {
  std::string root = freshFolder();
  ExtractFolder folder;
  ASSERT_TRUE(openExtractFolder(root, folder));
  FILE* file = createBelow(folder, {"a", "b", "f.txt"});
  ASSERT_NE(file, nullptr);
  fputs("x", file);
  fclose(file);
  EXPECT_TRUE(exists(root + "/a/b/f.txt"));
  EXPECT_EQ(createBelow(folder, {"a", "b", "f.txt"}), nullptr);  // never over a file that is there
  EXPECT_EQ(errno, EEXIST);
  closeExtractFolder(folder);
  // Now that it holds something, the folder is refused.
  EXPECT_FALSE(openExtractFolder(root, folder));
  EXPECT_EQ(errno, ENOTEMPTY);
}

}  // namespace
