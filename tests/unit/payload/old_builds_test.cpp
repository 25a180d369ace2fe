// Removing older builds (--keep-builds): which folders go, which stay, and the
// faults a removal meets: records that prove nothing, a build in use under
// any spelling or being unpacked, a refused rename, links, junctions and hard
// links inside, a link that appears between a check and a removal, a crash
// between the rename and the rest, a program that ends while its launcher
// removes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "../../../core/buffers.h"
#include "../../../core/text.h"
#include "../../../launcher/child.h"
#include "../../../launcher/main.h"
#include "../../../payload/lock.h"
#include "../../../payload/old_builds.h"
#include "../launcher_test.h"

namespace {

const char16_t parent[] = u"C:\\cache\\Vantrel\\Tessaline";
const char canaryText[] = "the user's";

struct Build {
  std::string name;
  uint64_t unpacked;  // the recorded time
  std::string company = "Vantrel";
  std::string product = "Tessaline";
};

using Names = std::vector<std::string>;

std::u16string inParent(const std::string& name) { return std::u16string(parent) + u"\\" + u16(name); }

// What a record says of a folder's identity, read through the system as the launcher reads it.
std::string identityLines(const std::u16string& windowsPath) {
  HANDLE folder = CreateFileW(windowsPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL);
  EXPECT_NE(folder, INVALID_HANDLE_VALUE);
  FileIdInformation id = {};
  EXPECT_TRUE(GetFileInformationByHandleEx(folder, fileIdInformationClass, &id, sizeof id));
  CloseHandle(folder);
  char hex[3];
  std::string text = "volume=";
  for (int shift = 56; shift >= 0; shift -= 8) {
    snprintf(hex, sizeof hex, "%02x", (unsigned)((id.volumeSerialNumber >> shift) & 0xFF));
    text += hex;
  }
  text += "\nid=";
  for (BYTE byte : id.fileId) {
    snprintf(hex, sizeof hex, "%02x", (unsigned)byte);
    text += hex;
  }
  return text + "\n";
}

std::string recordOf(const Build& build, const std::string& identity) {
  return "Quarlo build\ncompany=" + build.company + "\nproduct=" + build.product + "\nbuild=" + build.name +
         "\nunpacked=" + std::to_string(build.unpacked) + "\n" + identity;
}

class OldBuilds : public LauncherTest {
 public:  // for the cases' own steps
  std::string root;
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    installConstants(std::u16string(parent) + u"\\{VERSION}", u"Vantrel", u"Tessaline", u"3.0.0.0");
    copyText(targetDirectory, pathCapacity, inParent("3.0.0.0").c_str());
    makeFolder("");
    native::setSystemTime(3000);
  }
  std::string posix(const std::string& name) { return root + "/C/cache/Vantrel/Tessaline/" + name; }
  void makeFolder(const std::string& name) {
    for (const char* folder : {"/C", "/C/cache", "/C/cache/Vantrel", "/C/cache/Vantrel/Tessaline"}) {
      mkdir((root + folder).c_str(), 0777);
    }
    mkdir(posix(name).c_str(), 0777);
  }
  void writeRecord(const std::string& name, const std::string& text) {
    mkdir(posix(".quarlo-builds").c_str(), 0777);
    std::u16string wide = u16(text);
    writeFile(posix(".quarlo-builds/" + name), std::string((const char*)wide.data(), wide.size() * 2));
  }
  // A build folder with one file, and its record as a launcher writes it (or the text given).
  void makeBuild(const Build& build, const std::string& recordText = "") {
    makeFolder(build.name);
    writeFile(posix(build.name + "/app.exe"), "MZ " + build.name);
    writeRecord(build.name, !recordText.empty() ? recordText : recordOf(build, identityLines(inParent(build.name))));
  }
  // What a start of the current build does before it unpacks, and its removal after.
  void startCurrentBuild() {
    lockTargetDirectory();
    markBuildInUse();
    recordBuild();
    unlockTargetDirectory();
  }
  void removeAll(uint32_t keep) { removeOldBuilds(keep, NULL); }
  void makeCanary() {
    mkdir((root + "/C/outside").c_str(), 0777);
    mkdir((root + "/C/outside/folder").c_str(), 0777);
    writeFile(root + "/C/outside/canary.txt", canaryText);
    writeFile(root + "/C/outside/folder/canary.txt", canaryText);
  }
  void expectCanaryIntact() {
    EXPECT_EQ(readFile(root + "/C/outside/canary.txt"), canaryText);
    EXPECT_EQ(readFile(root + "/C/outside/folder/canary.txt"), canaryText);
  }
  std::vector<std::string> folders() {
    std::vector<std::string> names;
    for (const std::string& name : listFolder(root + "/C/cache/Vantrel/Tessaline")) {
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

// The names of a build folder's objects of one kind, both of them.
std::vector<std::u16string> objectNamesOf(const WCHAR* prefix, const std::string& build) {
  BuildObjectNames names;
  EXPECT_TRUE(nameBuildObjects(names, prefix, u16(build).c_str()));
  std::vector<std::u16string> both = {names.byIdentity};
  if (names.bySpelling[0] != 0) both.push_back(names.bySpelling);
  return both;
}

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
      {"folders nobody recorded", 1, {{"1.0.0.0", 1000}}, {"notes", "0.9.0.0", "0.8.0.0.quarlo-old-AAAAAAAAAAA"},
       {"0.8.0.0.quarlo-old-AAAAAAAAAAA", "0.9.0.0", "1.0.0.0", "notes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const Build& build : c.builds) makeBuild(build);
    for (const std::string& folder : c.unrecorded) makeFolder(folder);
    startCurrentBuild();
    removeAll(c.keep);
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

// A record that is not one, or that does not prove that the folder it names
// is the one a launcher made, never leads to a removal; it is dropped, and
// what it names stays. Another application's record stays as it is.
TEST_F(OldBuilds, RecordsThatProveNothingAreDroppedAndWhatTheyNameStays) {
  struct Case {
    const char* name;
    std::string record;  // the record file's name
    std::function<std::string(OldBuilds&)> text;
    bool dropped;
  };
  const Build build = {"1.0.0.0", 1};
  auto plain = [](const std::string& text) { return [text](OldBuilds&) { return text; }; };
  const Case cases[] = {
      {"no heading", "1.0.0.0", plain("company=Vantrel\nproduct=Tessaline\nbuild=1.0.0.0\nunpacked=1\n"), true},
      {"another build's name", "1.0.0.0",
       plain("Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=2.0.0.0\nunpacked=1\n"), true},
      {"cut short", "1.0.0.0", plain("Quarlo build\ncompany=Vantrel\nproduct=Tess"), true},
      {"time not a number", "1.0.0.0",
       [&](OldBuilds&) {
         return "Quarlo build\ncompany=Vantrel\nproduct=Tessaline\nbuild=1.0.0.0\nunpacked=x1\n" +
                identityLines(inParent("1.0.0.0"));
       },
       true},
      // What launchers before identities wrote.
      {"no identity", "1.0.0.0", plain(recordOf(build, "")), true},
      {"identity cut short", "1.0.0.0", plain(recordOf(build, "volume=00000000000000aa\nid=01\n")), true},
      {"another folder's identity", "1.0.0.0",
       [&](OldBuilds&) { return recordOf(build, identityLines(inParent(""))); }, true},
      // The build's folder moved away and another folder moved into its place.
      {"another folder in its place", "1.0.0.0",
       [&](OldBuilds& test) {
         std::string text = recordOf(build, identityLines(inParent("1.0.0.0")));
         rename(test.posix("1.0.0.0").c_str(), test.posix("moved away").c_str());
         test.makeFolder("1.0.0.0");
         writeFile(test.posix("1.0.0.0/app.exe"), "MZ");
         return text;
       },
       true},
      // A folder of the user's beside the builds, and a file.
      {"names the user's folder", "notes",
       [&](OldBuilds&) { return recordOf({"notes", 1}, identityLines(u"C:\\outside")); }, true},
      {"names a file", "notes.txt",
       [&](OldBuilds&) { return recordOf({"notes.txt", 1}, identityLines(inParent(""))); }, true},
      {"another application's", "ledger",
       [&](OldBuilds&) { return recordOf({"ledger", 1, "Vantrel", "Ledger"}, identityLines(u"C:\\outside")); },
       false},
      {"the current build's", "3.0.0.0", plain(recordOf({"3.0.0.0", 1}, "")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeCanary();
    makeFolder("1.0.0.0");
    writeFile(posix("1.0.0.0/app.exe"), "MZ");
    makeFolder("notes");
    writeFile(posix("notes/mine.txt"), canaryText);
    writeFile(posix("notes.txt"), canaryText);
    makeFolder("3.0.0.0");  // there before this start: not recorded anew
    writeRecord(c.record, c.text(*this));
    startCurrentBuild();
    removeAll(0);
    removeAll(0);  // and again: still nothing to remove
    EXPECT_EQ(readFile(posix("1.0.0.0/app.exe")), "MZ");
    EXPECT_EQ(readFile(posix("notes/mine.txt")), canaryText);
    EXPECT_EQ(readFile(posix("notes.txt")), canaryText);
    expectCanaryIntact();
    EXPECT_EQ(records(), c.dropped ? Names{} : Names{c.record});
  }
}

TEST_F(OldBuilds, RecordsTheFolderItCreatesWithItsIdentity) {
  startCurrentBuild();
  std::string identity = identityLines(inParent("3.0.0.0"));
  native::setSystemTime(9999);
  startCurrentBuild();  // a later start of the same build keeps the first record
  std::u16string expected = u16(recordOf({"3.0.0.0", 3000}, identity));
  EXPECT_EQ(readFile(posix(".quarlo-builds/3.0.0.0")), std::string((const char*)expected.data(), expected.size() * 2));
  EXPECT_EQ(GetFileAttributesW((std::u16string(parent) + u"\\.quarlo-builds").c_str()) & FILE_ATTRIBUTE_HIDDEN,
            FILE_ATTRIBUTE_HIDDEN);
  // The build folder holds only its own files.
  EXPECT_EQ(listFolder(posix("3.0.0.0")), Names{});
  // It is marked in use while this launcher lives, under both names.
  for (const std::u16string& name : objectNamesOf(buildInUsePrefix, "3.0.0.0")) {
    SCOPED_TRACE(utf8(name));
    HANDLE mark = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_NE(mark, (HANDLE)NULL);
    CloseHandle(mark);
  }
  EXPECT_EQ(objectNamesOf(buildInUsePrefix, "3.0.0.0").size(), 2u);
}

// A folder that was there before the start, and a volume whose file IDs are
// the places of directory entries (FAT), give no record: such a build is never removed.
TEST_F(OldBuilds, RecordsNothingItCannotProve) {
  struct Case {
    const char* name;
    std::function<void(OldBuilds&)> before;
  };
  const Case cases[] = {
      {"folder made before", [](OldBuilds& test) { test.makeFolder("3.0.0.0"); }},
      {"FAT32", [](OldBuilds&) { native::setFileSystemName(u"FAT32"); }},
      {"exFAT", [](OldBuilds&) { native::setFileSystemName(u"exFAT"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.before(*this);
    startCurrentBuild();
    EXPECT_EQ(records(), Names{});
    EXPECT_EQ(folders(), Names{"3.0.0.0"});
  }
  // Before Windows 8 there is no FileIdInfo: the 64-bit file index stands in.
  SetUp();
  native::refuseFileIdInformation(true);
  makeFolder("1.0.0.0");
  startCurrentBuild();
  EXPECT_EQ(records(), Names{"3.0.0.0"});
  native::resetSystem();  // that start has ended
  native::setDriveRoot(root);
  native::refuseFileIdInformation(true);
  native::setSystemTime(4000);
  installConstants(std::u16string(parent) + u"\\{VERSION}", u"Vantrel", u"Tessaline", u"4.0.0.0");
  copyText(targetDirectory, pathCapacity, inParent("4.0.0.0").c_str());
  startCurrentBuild();
  removeAll(0);
  EXPECT_EQ(folders(), (Names{"1.0.0.0", "4.0.0.0"}));
  EXPECT_EQ(records(), Names{"4.0.0.0"});
}

// A removal that cannot be done now is left for a later start.
TEST_F(OldBuilds, SkipsWhatItMayNotRemoveAndTriesAgainLater) {
  struct Case {
    const char* name;
    std::function<void()> fault;
  };
  const Case cases[] = {
      {"its program runs", [] { native::setEventElsewhere(objectNamesOf(buildInUsePrefix, "1.0.0.0")[0]); }},
      // An older launcher of that build marks it by its spelling only.
      {"its program runs, started by an older launcher",
       [] { native::setEventElsewhere(objectNamesOf(buildInUsePrefix, "1.0.0.0")[1]); }},
      {"being unpacked", [] { native::holdMutexElsewhere(objectNamesOf(extractionLockPrefix, "1.0.0.0")[0]); }},
      {"being unpacked by an older launcher",
       [] { native::holdMutexElsewhere(objectNamesOf(extractionLockPrefix, "1.0.0.0")[1]); }},
      // Its launcher took the lock, marked the build, started the program and
      // let the lock go, all after the remover had looked for the mark.
      {"its program started meanwhile",
       [] {
         native::setEventElsewhereAtMutex(objectNamesOf(extractionLockPrefix, "1.0.0.0")[0],
                                          objectNamesOf(buildInUsePrefix, "1.0.0.0")[0]);
       }},
      {"rename refused (a file open in it)",
       [] { native::refuseMove(inParent("1.0.0.0"), ERROR_SHARING_VIOLATION); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeBuild({"1.0.0.0", 1000});
    makeBuild({"2.0.0.0", 2000});
    startCurrentBuild();
    c.fault();
    removeAll(0);
    EXPECT_EQ(folders(), (Names{"1.0.0.0", "3.0.0.0"}));
    EXPECT_EQ(records(), (Names{"1.0.0.0", "3.0.0.0"}));
    native::resetSystem();
    native::setDriveRoot(root);
    removeAll(0);
    EXPECT_EQ(folders(), Names{"3.0.0.0"});
  }
}

// In use means the folder, not its spelling: a build whose program runs from
// a spelling of the parent through a link, or in other case, is seen in use
// by a start that spells the parent otherwise.
TEST_F(OldBuilds, InUseWhateverTheFolderIsSpelled) {
  const std::u16string spellings[] = {
      u"D:\\alias\\Tessaline",                // a link to the parent's folder
      u"c:\\CACHE\\vantrel\\TESSALINE",       // other case
      u"\\\\?\\C:\\cache\\Vantrel\\Tessaline",  // the long-path form
  };
  for (const std::u16string& spelling : spellings) {
    SCOPED_TRACE(utf8(spelling));
    SetUp();
    mkdir((root + "/D").c_str(), 0777);
    ASSERT_EQ(symlink((root + "/C/cache/Vantrel").c_str(), (root + "/D/alias").c_str()), 0);
    makeBuild({"1.0.0.0", 1000});
    // The start of build 1.0.0.0 under that spelling, whose program runs.
    copyText(targetDirectory, pathCapacity, (spelling + u"\\1.0.0.0").c_str());
    startCurrentBuild();
    copyText(targetDirectory, pathCapacity, inParent("3.0.0.0").c_str());
    startCurrentBuild();
    removeAll(0);
    EXPECT_EQ(folders(), (Names{"1.0.0.0", "3.0.0.0"}));
    native::resetSystem();  // its program and launcher have ended
    native::setDriveRoot(root);
    removeAll(0);
    EXPECT_EQ(folders(), Names{"3.0.0.0"});
  }
}

// Nothing outside an older build is ever touched: what inside it is a link,
// a junction, a second name of a file outside, or resolves elsewhere stays,
// with every folder above it; the build folder itself a link stays too.
TEST_F(OldBuilds, NeverRemovesThroughALink) {
  struct Case {
    const char* name;
    std::function<void(OldBuilds&)> make;  // builds 1.0.0.0 with what is inside it
    Names left;                            // what stays of it, relative to the build folder
    Names mayStay = {};                    // and what a first removal may or may not reach
  };
  auto link = [](OldBuilds& test, const std::string& target, const std::string& at) {
    ASSERT_EQ(symlink((test.root + target).c_str(), test.posix(at).c_str()), 0);
  };
  const Case cases[] = {
      {"a file link", [&](OldBuilds& t) { link(t, "/C/outside/canary.txt", "1.0.0.0/data/canary-link"); },
       {"data", "data/canary-link"}},
      {"a junction", [&](OldBuilds& t) { link(t, "/C/outside/folder", "1.0.0.0/data/plugins"); },
       {"data", "data/plugins"}},
      {"a hard link",
       [](OldBuilds& t) {
         ASSERT_EQ(::link((t.root + "/C/outside/canary.txt").c_str(), t.posix("1.0.0.0/data/second-name").c_str()), 0);
       },
       {"data", "data/second-name"}},
      // Moved away after its check and a link put in its place: the removal
      // goes through the handle of what was checked, never the link.
      {"a link after the check of a file",
       [](OldBuilds& t) {
         writeFile(t.posix("1.0.0.0/data/swapped.txt"), "ours");
         native::replaceWithLinkAfterCheck(inParent("1.0.0.0") + u"\\data\\swapped.txt",
                                           t.root + "/C/outside/canary.txt");
       },
       {"data", "data/swapped.txt"}},
      {"a junction after the check of a folder",
       [](OldBuilds& t) {
         mkdir(t.posix("1.0.0.0/data/swapped").c_str(), 0777);
         writeFile(t.posix("1.0.0.0/data/swapped/ours.txt"), "ours");
         native::replaceWithLinkAfterCheck(inParent("1.0.0.0") + u"\\data\\swapped", t.root + "/C/outside/folder");
       },
       // The folder moved aside is the build's own: listed in time, it goes.
       {"data", "data/swapped"},
       {"data/swapped.moved", "data/swapped.moved/ours.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    makeCanary();
    makeBuild({"1.0.0.0", 1000});
    mkdir(posix("1.0.0.0/data").c_str(), 0777);
    writeFile(posix("1.0.0.0/data/plain.txt"), "ours");
    mkdir(posix("1.0.0.0/empty").c_str(), 0777);
    c.make(*this);
    // The retired folder's new name is the check's path, not the recorded one.
    startCurrentBuild();
    removeAll(0);
    expectCanaryIntact();
    Names left = folders();
    ASSERT_EQ(left.size(), 2u);
    std::string retired = left[0];
    EXPECT_EQ(retired.substr(0, 19), "1.0.0.0.quarlo-old-");
    Names inside;
    std::function<void(const std::string&)> walk = [&](const std::string& relative) {
      for (const std::string& name : listFolder(posix(retired + "/" + relative))) {
        std::string entry = relative.empty() ? name : relative + "/" + name;
        inside.push_back(entry);
        struct stat status;
        if (lstat(posix(retired + "/" + entry).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) walk(entry);
      }
    };
    walk("");
    for (const std::string& entry : c.left) EXPECT_EQ(std::count(inside.begin(), inside.end(), entry), 1) << entry;
    for (const std::string& entry : inside) {
      EXPECT_TRUE(std::count(c.left.begin(), c.left.end(), entry) + std::count(c.mayStay.begin(), c.mayStay.end(), entry))
          << entry;
    }
    // Its record stays with it, so a later start tries again, and still takes nothing.
    EXPECT_EQ(records(), (Names{retired, "3.0.0.0"}));
    removeAll(0);
    expectCanaryIntact();
    EXPECT_EQ(folders(), (Names{retired, "3.0.0.0"}));
  }
}

TEST_F(OldBuilds, ABuildFolderThatIsALinkStays) {
  makeCanary();
  ASSERT_EQ(symlink((root + "/C/outside").c_str(), posix("1.0.0.0").c_str()), 0);
  // Its record carries the identity of the folder it names, as a copied one would.
  writeRecord("1.0.0.0", recordOf({"1.0.0.0", 1000}, identityLines(u"C:\\outside")));
  startCurrentBuild();
  removeAll(0);
  expectCanaryIntact();
  EXPECT_EQ(folders(), (Names{"1.0.0.0", "3.0.0.0"}));
  EXPECT_EQ(records(), Names{"3.0.0.0"});  // dropped
}

// A start that ends between the rename and the rest leaves a retired folder
// with a record of its own, which the next start removes.
TEST_F(OldBuilds, RetiredFolderOfACrashedStartGoesNextTime) {
  makeBuild({"1.0.0.0", 1000});
  startCurrentBuild();
  native::crashAfterMove(true);
  RunResult crashed = runIsolated([] {
    removeOldBuilds(0, NULL);
    return 0;
  });
  native::crashAfterMove(false);
  EXPECT_EQ(crashed.exitCode, native::crashExitCode);
  Names left = folders();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].substr(0, 19), "1.0.0.0.quarlo-old-");
  EXPECT_EQ(left[0].size(), 19u + 11u);
  EXPECT_EQ(left[1], "3.0.0.0");
  EXPECT_EQ(records(), (Names{"1.0.0.0", left[0], "3.0.0.0"}));
  removeAll(0);
  EXPECT_EQ(folders(), Names{"3.0.0.0"});
  EXPECT_EQ(records(), Names{"3.0.0.0"});  // the records of a build that is gone go too
}

// A build's other files in the records folder go with its folder; those of
// the builds that stay stay. A file there that is no record is dropped.
TEST_F(OldBuilds, ABuildsOtherFilesGoWithIt) {
  makeBuild({"1.0.0.0", 1000});
  makeBuild({"2.0.0.0", 2000});
  writeRecord("1.0.0.0.quarlo-quick", "of 1");
  writeRecord("1.0.0.0.quarlo-other", "of 1");
  writeRecord("2.0.0.0.quarlo-quick", "of 2");
  writeRecord("1.0.0.0.txt", "nobody's");
  startCurrentBuild();
  removeAll(1);
  EXPECT_EQ(folders(), (Names{"2.0.0.0", "3.0.0.0"}));
  EXPECT_EQ(records(), (Names{"2.0.0.0", "2.0.0.0.quarlo-quick", "3.0.0.0"}));
}

// The extraction locks (by identity and by spelling) stay until the program
// has been started, so that no remover takes the build meanwhile; without
// the option they are let go after the extraction, as always. The removal
// comes after the program's start.
TEST_F(OldBuilds, WholeRunHoldsTheLocksUntilTheProgramStartsAndRemovesAfter) {
  for (uint32_t keep : {0u, 1u}) {
    SCOPED_TRACE(keep);
    SetUp();
    installAttachedData(attachedBlock(compressFrame(fileStream({{u"app.exe", "MZ program"}}))));
    installOptions(0, keep);
    native::setModulePath(u"C:\\apps\\launcher.exe");
    native::setCommandLine(u"launcher");
    native::setChild(0, true, true);
    native::endChildAfterPolls(1000);  // it runs while its launcher removes
    makeBuild({"1.0.0.0", 1000});
    makeBuild({"2.0.0.0", 2000});
    RunResult run = runIsolated([] {
      DWORD code = launcherMain();
      const native::LaunchRecord& launch = native::launches().at(0);
      fprintf(stderr, "held=%d removed-before=%d", launch.mutexesHeld, launch.entriesRemoved);
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, keep == 0 ? "held=0 removed-before=0" : "held=2 removed-before=0");
    EXPECT_EQ(folders(), keep == 0 ? (Names{"1.0.0.0", "2.0.0.0", "3.0.0.0"}) : (Names{"2.0.0.0", "3.0.0.0"}));
    EXPECT_EQ(readFile(posix("3.0.0.0/app.exe")), "MZ program");
  }
}

// The program's end stops the removal between two entries; the launcher ends
// with the program's exit code, and a later start finishes what is left.
TEST_F(OldBuilds, ProgramsEndCutsTheRemovalShortALaterStartFinishes) {
  installAttachedData(attachedBlock(compressFrame(fileStream({{u"app.exe", "MZ program"}}))));
  installOptions(0, 0);
  native::setModulePath(u"C:\\apps\\launcher.exe");
  native::setCommandLine(u"launcher");
  makeBuild({"1.0.0.0", 1000});
  for (int i = 0; i < 200; i++) writeFile(posix("1.0.0.0/file-" + std::to_string(i)), "x");
  makeBuild({"2.0.0.0", 2000});  // kept
  installOptions(0, 1);
  for (int polls : {3, 6, 9}) {  // the first two looks come before the rename and its first entry
    SCOPED_TRACE(polls);
    native::setChild(0xC0000005u, true, true);
    native::endChildAfterPolls(polls);
    RunResult run = runIsolated([] { return (int)(launcherMain() == 0xC0000005u ? 5 : 1); });
    EXPECT_EQ(run.exitCode, 5);
    Names left = folders();
    ASSERT_EQ(left.size(), 3u);  // retired, partly removed, the kept build and the current one
    EXPECT_EQ(left[0].substr(0, 19), "1.0.0.0.quarlo-old-");
    size_t files = listFolder(posix(left[0])).size();
    EXPECT_GT(files, 0u);
    EXPECT_LT(files, 201u);
  }
  native::setChild(0, true, false);
  native::endChildAfterPolls(0);
  installOptions(0, 0);
  // A start that removes nothing itself, and one that finishes, while its program runs long enough.
  ASSERT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 0);
  EXPECT_EQ(folders().size(), 3u);
  installOptions(0, 1);
  native::setChild(3, true, true);
  native::endChildAfterPolls(1000);
  EXPECT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 3);
  EXPECT_EQ(folders(), (Names{"2.0.0.0", "3.0.0.0"}));
  EXPECT_EQ(records(), (Names{"2.0.0.0", "3.0.0.0"}));
}

// A console event while old builds go: the handler ends the program, which
// ends the removal, and the launcher leaves its own end to the system, as it
// does without a removal; it never returns the program's exit code.
TEST_F(OldBuilds, ConsoleEventWhileOldBuildsGo) {
  makeBuild({"1.0.0.0", 1000});
  for (int i = 0; i < 200; i++) writeFile(posix("1.0.0.0/file-" + std::to_string(i)), "x");
  makeBuild({"2.0.0.0", 2000});
  startCurrentBuild();
  writeFile(posix("3.0.0.0/app.exe"), "MZ");
  copyText(childExecutable, pathCapacity, (inParent("3.0.0.0") + u"\\app.exe").c_str());
  native::setModulePath(u"C:\\apps\\launcher.exe");
  native::setCommandLine(u"launcher");
  installOptions(0, 1);
  native::setChild(5, true, true);
  RunResult run = runIsolated([&] {
    std::atomic<bool> returned{false};
    std::thread main = launchChildOnAThread(returned);
    while (native::entriesRemoved() == 0 && !returned) std::this_thread::yield();  // the removal has begun
    if (consoleControlHandler(CTRL_C_EVENT) != FALSE) return 10;
    while (native::endlessSleeps() == 0 && !returned) std::this_thread::yield();
    main.detach();
    if (returned) return 11;
    return native::terminations() == 1 && native::lastTerminationCode() == 0 ? 0 : 12;
  });
  EXPECT_EQ(run.exitCode, 0);
  // What the removal left goes at the next start.
  removeAll(1);
  EXPECT_EQ(folders(), (Names{"2.0.0.0", "3.0.0.0"}));
}

}  // namespace
