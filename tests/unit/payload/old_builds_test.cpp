// Removing older builds (--keep-builds): which folders go, which stay, and the
// faults a removal meets: a build in use or being unpacked, a refused rename,
// a link inside, a crash between the rename and the delete.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "../../../core/buffers.h"
#include "../../../core/text.h"
#include "../../../launcher/main.h"
#include "../../../payload/lock.h"
#include "../../../payload/old_builds.h"
#include "../launcher_test.h"

namespace {

const char16_t parent[] = u"C:\\cache\\Vantrel\\Tessaline";

struct Build {
  std::string name;
  uint64_t unpacked;  // the recorded time
  std::string company = "Vantrel";
  std::string product = "Tessaline";
};

class OldBuilds : public LauncherTest {
 protected:
  std::string root;
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    installConstants(std::u16string(parent) + u"\\{VERSION}", u"Vantrel", u"Tessaline", u"3.0.0.0");
    copyText(targetDirectory, pathCapacity, (std::u16string(parent) + u"\\3.0.0.0").c_str());
    makeFolder("3.0.0.0");
    native::setSystemTime(3000);
  }
  std::string posix(const std::string& name) { return root + "/C/cache/Vantrel/Tessaline/" + name; }
  void makeFolder(const std::string& name) {
    for (const char* folder : {"/C", "/C/cache", "/C/cache/Vantrel", "/C/cache/Vantrel/Tessaline"}) {
      mkdir((root + folder).c_str(), 0777);
    }
    mkdir(posix(name).c_str(), 0777);
  }
  // A build folder with one file, and its record as a launcher writes it.
  void makeBuild(const Build& build, const std::string& recordText = "") {
    makeFolder(build.name);
    writeFile(posix(build.name + "/app.exe"), "MZ " + build.name);
    mkdir(posix(".quarlo-builds").c_str(), 0777);
    std::string text = !recordText.empty() ? recordText
                                           : "Quarlo build\ncompany=" + build.company + "\nproduct=" + build.product +
                                                 "\nbuild=" + build.name + "\nunpacked=" + std::to_string(build.unpacked) +
                                                 "\n";
    std::u16string wide = u16(text);
    writeFile(posix(".quarlo-builds/" + build.name), std::string((const char*)wide.data(), wide.size() * 2));
  }
  std::vector<std::string> folders() {
    std::vector<std::string> names;
    std::string path = root + "/C/cache/Vantrel/Tessaline";
    for (const std::string& name : listFolder(path)) {
      if (name != ".quarlo-builds") names.push_back(name);
    }
    return names;
  }
  std::vector<std::string> records() { return listFolder(posix(".quarlo-builds")); }
  static std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* entries = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(entries)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(entries);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The name of a build folder's named object (its extraction lock, its mark of use).
std::u16string objectNameOf(const WCHAR* prefix, const std::string& build) {
  WCHAR name[directoryObjectNameCapacity];
  EXPECT_TRUE(nameDirectoryObject(name, prefix, (std::u16string(parent) + u"\\" + u16(build)).c_str()));
  return name;
}

using Names = std::vector<std::string>;

TEST_F(OldBuilds, RemovesOnlyRecordedOlderBuildsOfItsOwnApplication) {
  struct Case {
    const char* name;
    uint32_t keep;
    std::vector<Build> builds;
    Names unrecorded;  // folders without a record
    Names remaining;   // besides the current 3.0.0.0
  };
  const Case cases[] = {
      {"keep 1", 1, {{"1.0.0.0", 1000}, {"2.0.0.0", 2000}, {"2.5.0.0", 2500}}, {}, {"2.5.0.0"}},
      {"keep 2", 2, {{"1.0.0.0", 1000}, {"2.0.0.0", 2000}, {"2.5.0.0", 2500}}, {}, {"2.0.0.0", "2.5.0.0"}},
      {"keep more than there are", 5, {{"1.0.0.0", 1000}}, {}, {"1.0.0.0"}},
      // Most recent by the recorded time, not by the name.
      {"by time", 1, {{"9.0.0.0", 1000}, {"1.0.0.0", 2000}}, {}, {"1.0.0.0"}},
      {"other applications", 1,
       {{"1.0.0.0", 1000}, {"2.0.0.0", 2000}, {"ledger-1", 10, "Vantrel", "Ledger"}, {"old", 10, "Other", "Tessaline"}},
       {}, {"2.0.0.0", "ledger-1", "old"}},
      {"folders nobody recorded", 1, {{"1.0.0.0", 1000}}, {"notes", "0.9.0.0"}, {"0.9.0.0", "1.0.0.0", "notes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const Build& build : c.builds) makeBuild(build);
    for (const std::string& folder : c.unrecorded) makeFolder(folder);
    recordBuild();
    removeOldBuilds(c.keep);
    Names expected = c.remaining;
    expected.push_back("3.0.0.0");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folders(), expected);
    // The removed builds' records go with them.
    Names expectedRecords;
    for (const Build& build : c.builds) {
      if (std::count(expected.begin(), expected.end(), build.name) != 0) expectedRecords.push_back(build.name);
    }
    expectedRecords.push_back("3.0.0.0");
    std::sort(expectedRecords.begin(), expectedRecords.end());
    EXPECT_EQ(records(), expectedRecords);
  }
}

// A record that is not one, or that names something else than itself, never
// leads to a removal.
TEST_F(OldBuilds, StrangeRecordsRemoveNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"no heading", "company=Vantrel\nproduct=Tessaline\nbuild=1.0.0.0\nunpacked=1\n"},
      {"another build's name", "Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=2.0.0.0\nunpacked=1\n"},
      {"cut short", "Quarlo build\ncompany=Vantrel\nproduct=Tess"},
      {"time not a number", "Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=1.0.0.0\nunpacked=x1\n"},
      {"the current build", "Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=3.0.0.0\nunpacked=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeBuild({"1.0.0.0", 1}, c.text);
    removeOldBuilds(1);
    removeOldBuilds(0);  // nothing is kept: still nothing to remove
    EXPECT_TRUE(fileExists(posix("1.0.0.0/app.exe")));
  }
}

TEST_F(OldBuilds, RecordsEachBuildOnceBesideIt) {
  recordBuild();
  native::setSystemTime(9999);
  recordBuild();  // a later start of the same build keeps the first time
  std::u16string expected = u"Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=3.0.0.0\nunpacked=3000\n";
  EXPECT_EQ(readFile(posix(".quarlo-builds/3.0.0.0")),
            std::string((const char*)expected.data(), expected.size() * 2));
  EXPECT_EQ(GetFileAttributesW((std::u16string(parent) + u"\\.quarlo-builds").c_str()) & FILE_ATTRIBUTE_HIDDEN,
            FILE_ATTRIBUTE_HIDDEN);
  // The build folder holds only its own files.
  EXPECT_EQ(listFolder(posix("3.0.0.0")), Names{});
  // And it is marked in use while this launcher lives.
  HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, objectNameOf(buildInUsePrefix, "3.0.0.0").c_str());
  EXPECT_NE(mark, (HANDLE)NULL);
  CloseHandle(mark);
}

// A removal that cannot be done now is left for a later start.
TEST_F(OldBuilds, SkipsWhatItMayNotRemoveAndTriesAgainLater) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  const Case cases[] = {
      {"its program runs",
       [] { native::setEventElsewhere(objectNameOf(buildInUsePrefix, "1.0.0.0")); }},
      {"being unpacked",
       [] { native::holdMutexElsewhere(objectNameOf(extractionLockPrefix, "1.0.0.0")); }},
      // Its launcher took the lock, marked the build, started the program and
      // let the lock go, all after the remover had looked for the mark.
      {"its program started meanwhile",
       [] {
         native::setEventElsewhereAtMutex(objectNameOf(extractionLockPrefix, "1.0.0.0"),
                                          objectNameOf(buildInUsePrefix, "1.0.0.0"));
       }},
      {"rename refused (a file open in it)",
       [] { native::refuseMove(std::u16string(parent) + u"\\1.0.0.0", ERROR_SHARING_VIOLATION); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeBuild({"1.0.0.0", 1000});
    makeBuild({"2.0.0.0", 2000});
    c.fault();
    removeOldBuilds(0);
    EXPECT_EQ(folders(), (Names{"1.0.0.0", "3.0.0.0"}));
    EXPECT_EQ(records(), (Names{"1.0.0.0"}));
    native::resetSystem();
    native::setDriveRoot(root);
    removeOldBuilds(0);
    EXPECT_EQ(folders(), Names{"3.0.0.0"});
  }
}

// Links inside a build, and a build folder that is itself a link (a
// junction left where a folder was moved away), go as links.
TEST_F(OldBuilds, LinksAreRemovedNeverFollowed) {
  mkdir((root + "/C/outside").c_str(), 0777);
  writeFile(root + "/C/outside/precious.txt", "keep me");
  makeBuild({"1.0.0.0", 1000});
  mkdir(posix("1.0.0.0/plugins").c_str(), 0777);
  ASSERT_EQ(symlink((root + "/C/outside").c_str(), posix("1.0.0.0/plugins/linked-folder").c_str()), 0);
  ASSERT_EQ(symlink((root + "/C/outside/precious.txt").c_str(), posix("1.0.0.0/linked-file").c_str()), 0);
  makeBuild({"2.0.0.0", 2000});
  ASSERT_EQ(unlink(posix("2.0.0.0/app.exe").c_str()), 0);
  ASSERT_EQ(rmdir(posix("2.0.0.0").c_str()), 0);
  ASSERT_EQ(symlink((root + "/C/outside").c_str(), posix("2.0.0.0").c_str()), 0);
  removeOldBuilds(0);
  EXPECT_EQ(folders(), Names{"3.0.0.0"});
  EXPECT_EQ(readFile(root + "/C/outside/precious.txt"), "keep me");
}

// A start that ends between the rename and the delete leaves a retired
// folder under a name of its own, which the next start removes.
TEST_F(OldBuilds, RetiredFolderOfACrashedStartGoesNextTime) {
  makeBuild({"1.0.0.0", 1000});
  native::crashAfterMove(true);
  RunResult crashed = runIsolated([] {
    removeOldBuilds(0);
    return 0;
  });
  native::crashAfterMove(false);
  EXPECT_EQ(crashed.exitCode, native::crashExitCode);
  Names left = folders();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].substr(0, 19), "1.0.0.0.quarlo-old-");
  EXPECT_EQ(left[0].size(), 19u + 11u);
  EXPECT_EQ(left[1], "3.0.0.0");
  removeOldBuilds(0);
  EXPECT_EQ(folders(), Names{"3.0.0.0"});
  EXPECT_EQ(records(), Names{});  // the record of a build that is gone goes too
}

// The extraction lock stays until the program has been started, so that no
// remover takes the build between its extraction and its mark; without the
// option it is let go after the extraction, as always.
TEST_F(OldBuilds, WholeRunHoldsTheLockUntilTheProgramStarts) {
  for (uint32_t keep : {0u, 1u}) {
    SCOPED_TRACE(keep);
    SetUp();
    installAttachedData(attachedBlock(compressFrame(fileStream({{u"app.exe", "MZ program"}}))));
    installOptions(0, keep);
    native::setModulePath(u"C:\\apps\\launcher.exe");
    native::setCommandLine(u"launcher");
    native::setChild(0, true, false);
    makeBuild({"1.0.0.0", 1000});
    makeBuild({"2.0.0.0", 2000});
    RunResult run = runIsolated([] {
      DWORD code = launcherMain();
      fprintf(stderr, "held=%d", native::launches().at(0).mutexesHeld);
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, keep == 0 ? "held=0" : "held=1");
    EXPECT_EQ(folders(), keep == 0 ? (Names{"1.0.0.0", "2.0.0.0", "3.0.0.0"}) : (Names{"2.0.0.0", "3.0.0.0"}));
    EXPECT_EQ(readFile(posix("3.0.0.0/app.exe")), "MZ program");
  }
}

}  // namespace
