// The quick check (--quick-check) over whole runs of the main sequence: when
// a start trusts the record, what sends it down the exact path, that the
// exact path repairs and records again, and the faults of writing a record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>

#include "../../../launcher/main.h"
#include "../../../payload/build_state.h"
#include "../../../payload/unpack_window.h"
#include "../../../resources/constants_layout.h"
#include "../launcher_test.h"

namespace {

const uint64_t thisBuild = 0x0123456789abcull;
const uint64_t otherBuild = 0x0123456789abdull;

// The tests' own writer of a record, after the layout in build_state.h.
struct RecordFile {
  std::u16string name;
  uint64_t size, time;
};
struct RecordFolder {
  std::u16string path;
  std::vector<RecordFile> files;
};

std::string units(const std::u16string& text) {
  std::string out = littleEndian(text.size(), 2);
  for (char16_t unit : text) out += littleEndian(unit, 2);
  return out;
}

std::string stateRecord(uint64_t build, uint64_t stream, const std::vector<RecordFolder>& folders, uint32_t main = 0,
                        uint32_t version = buildStateVersion) {
  std::string body = littleEndian(build, 8) + littleEndian(stream, 8) + littleEndian(folders.size(), 4);
  size_t files = 0;
  std::string rest;
  for (const RecordFolder& folder : folders) {
    rest += units(folder.path) + littleEndian(folder.files.size(), 4);
    for (const RecordFile& file : folder.files) rest += units(file.name) + littleEndian(file.size, 8) + littleEndian(file.time, 8);
    files += folder.files.size();
  }
  body += littleEndian(files, 4) + littleEndian(main, 4) + rest;
  uint32_t crc = (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size());
  return std::string((const char*)buildStateMagic, 8) + littleEndian(version, 4) + littleEndian(crc, 4) + body;
}

// A FILETIME count from a POSIX time.
uint64_t fileTime(const struct timespec& time) {
  return 116444736000000000ull + (uint64_t)time.tv_sec * 10000000u + (uint64_t)time.tv_nsec / 100u;
}

class QuickCheck : public LauncherTest {
 public:  // for the cases' changes
  std::string root;
  std::vector<StreamEntry> entries = {
      {u"app.exe", "MZ the program" + std::string(40000, 'p')},
      {u"data\\big.bin", std::string(100000, 'b')},
      {u"data\\nested\\small.txt", "small"},
      {u"empty.txt", ""},
      {u"readme.txt", "read me"},
  };
  std::string stream;
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    installConstants(u"C:\\target\\app");
    install(entries, thisBuild);
    installOptions(QUARLO_OPTION_QUICK_CHECK);
    native::setModulePath(u"C:\\apps\\launcher.exe");
    native::setCommandLine(u"launcher");
    native::setArgumentZero(u"launcher");
    native::setChild(42, true, false);
  }
  void install(const std::vector<StreamEntry>& files, uint64_t build) {
    stream = fileStream(files);
    installAttachedData(attachedBlock(compressFrame(stream)));
    installStreamLength(stream.size());
    installBuildId(build);
  }
  std::string target(std::string name) {
    for (char& c : name) c = c == '\\' ? '/' : c;
    return root + "/C/target/app/" + name;
  }
  std::string record() { return root + "/C/target/.quarlo-builds/.quarlo-builds/app"; }
  void expectTreeComplete() {
    for (const StreamEntry& entry : entries) EXPECT_EQ(readFile(target(utf8(entry.name))), entry.content);
  }
  // The record that describes the files on disk now, as the test's own writer makes it.
  std::string recordOfDisk(uint64_t build, uint32_t version = buildStateVersion) {
    std::vector<RecordFolder> folders = {{u"", {}}, {u"data", {}}, {u"data\\nested", {}}};
    for (const StreamEntry& entry : entries) {
      std::u16string name = entry.name;
      size_t cut = name.rfind(u'\\');
      std::u16string folder = cut == std::u16string::npos ? u"" : name.substr(0, cut);
      struct stat status = {};
      stat(target(utf8(name)).c_str(), &status);
      for (RecordFolder& f : folders) {
        if (f.path == folder) f.files.push_back({name.substr(cut + 1), (uint64_t)status.st_size, fileTime(status.st_mtim)});
      }
    }
    return stateRecord(build, stream.size(), folders, 0, version);
  }
};

// What a start did, reported by the child of runIsolated on its standard error.
struct Start {
  int exitCode;
  int reads, readOpens, writeOpens;
  uint64_t decoded;
};

Start start() {
  RunResult run = runIsolated([] {
    DWORD code = launcherMain();
    fprintf(stderr, "%d %d %d %llu", native::readFileCalls(), native::fileOpensForReading(),
            native::fileOpensForWriting(), (unsigned long long)streamBytesRead);
    return (int)code;
  });
  Start done = {run.exitCode, -1, -1, -1, 0};
  unsigned long long decoded = 0;
  sscanf(run.err.c_str(), "%d %d %d %llu", &done.reads, &done.readOpens, &done.writeOpens, &decoded);
  done.decoded = decoded;
  return done;
}

// A quick start opens the record alone, reads it in two pieces (its head,
// then the rest), writes nothing and decodes nothing.
void expectQuick(const Start& run) {
  EXPECT_EQ(run.exitCode, 42);
  EXPECT_EQ(run.readOpens, 1);
  EXPECT_EQ(run.reads, 2);
  EXPECT_EQ(run.writeOpens, 0);
  EXPECT_EQ(run.decoded, 0u);
}

void setTime(const std::string& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(QuickCheck, AFirstStartRecordsAndTheNextOneTrustsTheRecord) {
  Start first = start();
  EXPECT_EQ(first.exitCode, 42);
  expectTreeComplete();
  ASSERT_TRUE(fileExists(record()));
  // The record is the one the test's own writer makes of the files on disk.
  EXPECT_EQ(readFile(record()), recordOfDisk(thisBuild));
  expectQuick(start());
  RunResult child = runIsolated([] {
    launcherMain();
    fputs(utf8(native::launches().at(0).applicationName).c_str(), stderr);
    return 0;
  });
  EXPECT_EQ(child.err, "C:\\target\\app\\app.exe");
}

// Every case that takes the exact path repairs and records again; the next
// start is quick. The two that stay quick are what the option trades.
TEST_F(QuickCheck, WhatTheRecordIsHeldAgainst) {
  struct Case {
    const char* what;
    std::function<void(QuickCheck&)> change;
    bool quick;
  };
  const Case cases[] = {
      {"nothing changed", [](QuickCheck&) {}, true},
      {"a file edited", [](QuickCheck& t) { writeFile(t.target("readme.txt"), "READ ME"); }, false},
      {"a file touched", [](QuickCheck& t) { setTime(t.target("data/big.bin"), 1000000000); }, false},
      {"a file deleted", [](QuickCheck& t) { unlink(t.target("data/nested/small.txt").c_str()); }, false},
      {"the empty file deleted", [](QuickCheck& t) { unlink(t.target("empty.txt").c_str()); }, false},
      {"a folder deleted", [](QuickCheck& t) {
         unlink(t.target("data/nested/small.txt").c_str());
         rmdir(t.target("data/nested").c_str());
       }, false},
      {"a file grown", [](QuickCheck& t) { writeFile(t.target("readme.txt"), "read me, and more"); }, false},
      {"the record missing", [](QuickCheck& t) { unlink(t.record().c_str()); }, false},
      {"the record cut", [](QuickCheck& t) {
         std::string kept = readFile(t.record());
         writeFile(t.record(), kept.substr(0, kept.size() / 2));
       }, false},
      {"the record cut to its head", [](QuickCheck& t) { writeFile(t.record(), readFile(t.record()).substr(0, 44)); }, false},
      {"the record garbage", [](QuickCheck& t) { writeFile(t.record(), std::string(readFile(t.record()).size(), 'g')); }, false},
      {"a byte of the record changed", [](QuickCheck& t) {
         std::string kept = readFile(t.record());
         kept[kept.size() - 3] ^= 1;
         writeFile(t.record(), kept);
       }, false},
      {"the record of another build", [](QuickCheck& t) { writeFile(t.record(), t.recordOfDisk(otherBuild)); }, false},
      {"the record of another version", [](QuickCheck& t) {
         writeFile(t.record(), t.recordOfDisk(thisBuild, buildStateVersion + 1));
       }, false},
      {"extra files beside the build's", [](QuickCheck& t) {
         writeFile(t.target("notes.txt"), "mine");
         writeFile(t.target("data/cache.bin"), "mine too");
       }, true},
      // Changed in place with its size and time kept: not noticed.
      {"a file edited, its size and time kept", [](QuickCheck& t) {
         struct stat before;
         stat(t.target("readme.txt").c_str(), &before);
         writeFile(t.target("readme.txt"), "READ ME");
         struct timespec times[2] = {before.st_atim, before.st_mtim};
         utimensat(AT_FDCWD, t.target("readme.txt").c_str(), times, 0);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root = freshDriveRoot();
    ASSERT_EQ(start().exitCode, 42);
    c.change(*this);
    Start run = start();
    if (c.quick) {
      expectQuick(run);
      continue;
    }
    EXPECT_EQ(run.exitCode, 42);
    EXPECT_EQ(run.decoded, stream.size());
    expectTreeComplete();
    EXPECT_EQ(readFile(record()), recordOfDisk(thisBuild));
    expectQuick(start());
  }
}

// The quick path reads nothing of the frame: a launcher damaged since its
// files were unpacked still starts them, which the option trades too.
TEST_F(QuickCheck, ADamagedLauncherWhoseFilesAreInPlaceStartsThem) {
  ASSERT_EQ(start().exitCode, 42);
  std::string frame = compressFrame(stream);
  frame[frame.size() / 2] ^= 0x55;
  installAttachedData(attachedBlock(frame));
  expectQuick(start());
  unlink(target("readme.txt").c_str());
  Start exact = start();
  EXPECT_EQ(exact.exitCode, 2);
  EXPECT_FALSE(fileExists(record()));
}

// The record goes before anything is written, so a start that ends half way
// leaves none that vouches for what it wrote; the next start repairs.
TEST_F(QuickCheck, TheRecordGoesBeforeAnythingIsWritten) {
  native::setSystemText(ERROR_DISK_FULL, "There is not enough space on the disk.\r\n");
  ASSERT_EQ(start().exitCode, 42);
  writeFile(target("data/big.bin"), "damaged");
  RunResult full = runIsolated([] {
    native::failWriteFileAt(2, ERROR_DISK_FULL);
    return (int)launcherMain();
  });
  EXPECT_EQ(full.exitCode, 2);
  EXPECT_FALSE(fileExists(record()));
  EXPECT_EQ(start().exitCode, 42);
  expectTreeComplete();
  expectQuick(start());
}

// A record that cannot be written leaves none, and the start goes on.
TEST_F(QuickCheck, ARecordThatCannotBeWrittenNeverFailsAStart) {
  // The writes of a first start, the record's the last of them.
  int writes = runIsolated([] {
                 launcherMain();
                 return native::writeFileCalls();
               }).exitCode;
  ASSERT_TRUE(fileExists(record()));
  struct Case {
    const char* what;
    std::function<void()> fault;
  };
  const std::u16string records = u"C:\\target\\.quarlo-builds";
  const std::u16string temporary = records + u"\\.quarlo-builds\\app.partial";
  const Case cases[] = {
      {"a read-only disk", [&] { native::writeProtect(records); }},
      {"a full disk", [&] { native::failWriteFileAt(writes, ERROR_DISK_FULL); }},
      {"the rename refused", [&] { native::refuseMove(temporary, ERROR_ACCESS_DENIED); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root = freshDriveRoot();
    RunResult run = runIsolated([&] {
      c.fault();
      return (int)launcherMain();
    });
    EXPECT_EQ(run.exitCode, 42);
    EXPECT_EQ(run.out + run.err, "");
    expectTreeComplete();
    EXPECT_FALSE(fileExists(record()));
    EXPECT_FALSE(fileExists(root + "/C/target/.quarlo-builds/.quarlo-builds/app.partial"));
  }
}

// A file that changes after its check, before the folders are listed for the
// record, was not checked as it now is: no record vouches for it, and the
// next start checks it again.
TEST_F(QuickCheck, AFileChangedAfterItsCheckIsNotRecorded) {
  ASSERT_EQ(start().exitCode, 42);
  unlink(record().c_str());
  RunResult run = runIsolated([&] {
    native::atNextListing([&] {
      writeFile(target("readme.txt"), "READ ME");
      setTime(target("readme.txt"), 1000000000);
    });
    return (int)launcherMain();
  });
  EXPECT_EQ(run.exitCode, 42);
  EXPECT_FALSE(fileExists(record()));
  EXPECT_EQ(start().exitCode, 42);
  expectTreeComplete();
  expectQuick(start());
}

// A start ended right after the rename has a whole record in place.
TEST_F(QuickCheck, AStartEndedAfterTheRenameLeavesAWholeRecord) {
  RunResult crashed = runIsolated([] {
    native::crashAfterMove(true);
    return (int)launcherMain();
  });
  EXPECT_EQ(crashed.exitCode, native::crashExitCode);
  expectQuick(start());
}

// The check and the record are made under the extraction lock (both of its
// names): every call in the target folder and in the records folder. The
// parent folder is looked at before, to name the lock.
TEST_F(QuickCheck, ChecksAndRecordsUnderTheLock) {
  for (const char16_t* below : {u"C:\\target\\app", u"C:\\target\\.quarlo-builds"}) {
    SCOPED_TRACE(utf8(below));
    unlink(record().c_str());
    for (int pass = 0; pass < 2; pass++) {  // the exact start that records, the quick one
      SCOPED_TRACE(pass);
      RunResult run = runIsolated([&] {
        native::countUnguardedOnlyBelow(below);
        launcherMain();
        fprintf(stderr, "%zu %d", native::mutexNames().size(), native::unguardedFileOperations());
        return 0;
      });
      EXPECT_EQ(run.err, "2 0");
    }
  }
}

// A record of a million files, whole and of this build, that are not there:
// the start lists its folder, finds them missing and takes the exact path.
TEST_F(QuickCheck, ARecordOfAMillionMissingFiles) {
  ASSERT_EQ(start().exitCode, 42);
  RecordFolder folder = {u"", {}};
  for (int i = 0; i < 1000000; i++) folder.files.push_back({u"f" + u16(std::to_string(i)), 1, 1});
  writeFile(record(), stateRecord(thisBuild, stream.size(), {folder}));
  Start run = start();
  EXPECT_EQ(run.exitCode, 42);
  EXPECT_EQ(run.decoded, stream.size());
  EXPECT_EQ(readFile(record()), recordOfDisk(thisBuild));
}

// A record whose program lies outside the target directory, though whole and
// of this build, is not trusted.
TEST_F(QuickCheck, ARecordWhoseProgramLeavesTheTargetIsRefused) {
  ASSERT_EQ(start().exitCode, 42);
  mkdir((root + "/C/target/outside").c_str(), 0777);
  writeFile(root + "/C/target/outside/evil.exe", "MZ");
  struct stat status;
  stat((root + "/C/target/outside/evil.exe").c_str(), &status);
  writeFile(record(), stateRecord(thisBuild, stream.size(),
                                  {{u"..\\outside", {{u"evil.exe", 2, fileTime(status.st_mtim)}}}}));
  RunResult run = runIsolated([] {
    launcherMain();
    fputs(utf8(native::launches().at(0).applicationName).c_str(), stderr);
    return 0;
  });
  EXPECT_EQ(run.err, "C:\\target\\app\\app.exe");
}

// Without the option no record is made or read, and every start checks every file.
TEST_F(QuickCheck, WithoutTheOptionEveryStartChecksEveryFile) {
  installOptions(0);
  ASSERT_EQ(start().exitCode, 42);
  EXPECT_FALSE(fileExists(root + "/C/target/.quarlo-builds"));
  Start warm = start();
  EXPECT_EQ(warm.exitCode, 42);
  EXPECT_EQ(warm.readOpens, (int)entries.size());
  EXPECT_EQ(warm.decoded, stream.size());
}

// An older build that --keep-builds removes takes its record along.
TEST_F(QuickCheck, ARemovedBuildTakesItsRecordAlong) {
  installConstants(u"C:\\target\\{VERSION}", u"Vantrel", u"Tessaline", u"1.0.0.0");
  installOptions(QUARLO_OPTION_QUICK_CHECK, 1);
  const char16_t* versions[] = {u"1.0.0.0", u"2.0.0.0", u"3.0.0.0"};
  for (int i = 0; i < 3; i++) {
    installConstants(u"C:\\target\\{VERSION}", u"Vantrel", u"Tessaline", versions[i]);
    entries[4].content = "read me " + std::to_string(i);
    install(entries, thisBuild + i);
    native::setSystemTime(1000 * (i + 1));
    native::setChild(42, true, true);
    native::endChildAfterPolls(1000);  // it runs while its launcher removes
    ASSERT_EQ(start().exitCode, 42);
  }
  std::string states = root + "/C/target/.quarlo-builds/.quarlo-builds/";
  EXPECT_FALSE(fileExists(root + "/C/target/1.0.0.0"));
  EXPECT_FALSE(fileExists(states + "1.0.0.0"));
  EXPECT_TRUE(fileExists(states + "2.0.0.0"));
  EXPECT_TRUE(fileExists(states + "3.0.0.0"));
}

}  // namespace
