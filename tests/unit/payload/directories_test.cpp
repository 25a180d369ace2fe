// Directory creation: the order of system calls and their results.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "../../../payload/directories.h"
#include "../launcher_test.h"

namespace {

struct Call {
  std::u16string path;
  bool succeeded;
};

std::vector<Call> calls() {
  std::vector<Call> out;
  for (const native::DirectoryCall& call : native::directoryCalls()) out.push_back({call.path, call.succeeded});
  return out;
}

void expectCalls(const std::vector<Call>& expected) {
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(utf8(got[i].path), utf8(expected[i].path));
    EXPECT_EQ(got[i].succeeded, expected[i].succeeded);
  }
}

class Directories : public LauncherTest {
 protected:
  std::string root;
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    mkdir((root + "/C").c_str(), 0755);
    mkdir((root + "/C/D").c_str(), 0755);
    native::setShellFolder(CSIDL_PROFILE, S_OK, u"C:\\Users\\ann");
    native::clearRecords();
  }
};

TEST_F(Directories, WorkedExampleAndTheListAfterIt) {
  EXPECT_TRUE(createParentDirectories(u"C:\\D\\a\\b\\s\\f"));
  expectCalls({{u"C:\\D\\a\\b\\s", false}, {u"C:\\D\\a\\b", false}, {u"C:\\D\\a", true},
               {u"C:\\D\\a\\b", true}, {u"C:\\D\\a\\b\\s", true}});
  EXPECT_EQ(native::shellFolderCalls(CSIDL_PROFILE), 1);  // the home directory seeded the list
  native::clearRecords();
  EXPECT_TRUE(createParentDirectories(u"C:\\D\\a\\b\\s\\g"));  // listed: no call
  EXPECT_TRUE(createParentDirectories(u"C:\\D\\a\\b\\t\\h"));  // one new directory
  expectCalls({{u"C:\\D\\a\\b\\t", true}});
  EXPECT_EQ(native::shellFolderCalls(CSIDL_PROFILE), 0);
}

TEST_F(Directories, RefusedDirectoryIsTriedTwice) {
  native::refuseDirectory(u"C:\\D\\a\\b", ERROR_ACCESS_DENIED);
  EXPECT_FALSE(createParentDirectories(u"C:\\D\\a\\b\\s\\f"));
  expectCalls({{u"C:\\D\\a\\b\\s", false}, {u"C:\\D\\a\\b", false}, {u"C:\\D\\a", true},
               {u"C:\\D\\a\\b", false}, {u"C:\\D\\a\\b\\s", false}});
}

TEST_F(Directories, HomeDirectoryAndDrivesNeedNoCall) {
  EXPECT_TRUE(createParentDirectories(u"C:\\Users\\ann\\x"));  // the home directory is listed
  EXPECT_TRUE(createParentDirectories(u"Q:\\file"));            // a drive counts as existing
  EXPECT_TRUE(createParentDirectories(u"\\file"));              // only a leading backslash
  EXPECT_TRUE(createParentDirectories(u"file"));
  EXPECT_TRUE(createParentDirectories(u""));
  expectCalls({});
  // Another spelling of a listed directory is not recognised, and is listed again.
  mkdir((root + "/C/Users").c_str(), 0755);
  mkdir((root + "/C/Users/ann").c_str(), 0755);
  EXPECT_TRUE(makeDirectory(u"C:\\users\\ann"));
  EXPECT_TRUE(makeDirectory(u"C:\\users\\ann"));
  expectCalls({{u"C:\\users\\ann", false}});  // fails with "already exists", which counts
  EXPECT_EQ(native::directoryCalls()[0].error, ERROR_ALREADY_EXISTS);
}

TEST_F(Directories, OnlyTheExactTextOfAListedPathIsKnown) {
  ASSERT_TRUE(makeDirectory(u"C:\\D\\xy"));
  native::clearRecords();
  // Each of these shares all but one end or one unit with the listed path.
  for (const char16_t* other : {u"C:\\D\\y", u"C:\\D\\xz", u"B:\\D\\xy", u"C:\\D\\xy\\z", u"\\D\\xy"}) {
    makeDirectory(other);
  }
  EXPECT_TRUE(makeDirectory(u"C:\\D\\xy"));
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 5u);  // one call for each other path, none for the listed one
  EXPECT_EQ(utf8(got[2].path), utf8(u"B:\\D\\xy"));
}

TEST_F(Directories, FileInPlaceOfADirectoryCountsAsExisting) {
  writeFile(root + "/C/D/plain", "x");
  EXPECT_TRUE(createParentDirectories(u"C:\\D\\plain\\f"));
  expectCalls({{u"C:\\D\\plain", false}});
}

TEST_F(Directories, HomeExpansionFailureEndsTheRun) {
  native::setShellFolder(CSIDL_PROFILE, S_FALSE, u"");
  RunResult run = runIsolated([] { return createParentDirectories(u"C:\\D\\x\\f") ? 0 : 1; });
  EXPECT_TRUE(run.aborted);
  EXPECT_EQ(run.err, "Error, couldn't runtime expand spec '{HOME}'.\n");
}

TEST_F(Directories, FullListStillCreatesButForgets) {
  for (int i = 1; i < 1024; i++) ASSERT_TRUE(makeDirectory((u"C:\\D\\d" + u16(std::to_string(i))).c_str()));
  EXPECT_TRUE(makeDirectory(u"C:\\D\\last"));  // the 1025th: made, not listed
  native::clearRecords();
  EXPECT_TRUE(makeDirectory(u"C:\\D\\d1023"));  // listed
  EXPECT_TRUE(makeDirectory(u"C:\\D\\last"));
  EXPECT_TRUE(makeDirectory(u"C:\\D\\last"));
  expectCalls({{u"C:\\D\\last", false}, {u"C:\\D\\last", false}});
}

TEST_F(Directories, DeepWalkDoesNotExhaustTheStack) {
  std::u16string path = u"C:\\D";
  for (int i = 0; i < 2000; i++) path += u"\\d";  // 2000 missing levels, 4003 units
  path += u"\\f";
  EXPECT_TRUE(createParentDirectories(path.c_str()));
  EXPECT_EQ(native::directoryCalls().size(), 2000u + 1999u);  // each failed level twice, C:\D\d once
  struct stat info;
  EXPECT_EQ(stat(native::toPosixPath(path.substr(0, path.size() - 2)).c_str(), &info), 0);
}

}  // namespace
