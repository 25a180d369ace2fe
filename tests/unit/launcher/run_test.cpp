// Whole runs of the main sequence over the native platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../../../launcher/main.h"
#include "../../../resources/constants_layout.h"
#include "../../../run/environment.h"
#include "../launcher_test.h"

namespace {

// Drives launcherMain from its start to the child's exit code against a directory tree that stands
// for drive C:. Each run is isolated, so its call records are its own and must be printed from
// inside it, while the files it writes stay on disk for the next run of the same test. That is how
// the tests compare a first start with a later one. The child is set to end with 42, which differs
// from the launcher's own failure code 2, so 42 means that the run got as far as the child.
class Run : public LauncherTest {
 protected:
  std::string root;
  // Order and index matter: a test damages entries[1] and then checks that small.txt, which
  // follows it, was not written.
  std::vector<StreamEntry> entries = {
      {u"app.exe", "MZ the program" + std::string(50000, 'p')},
      {u"data\\big.bin", std::string(200000, 'b')},
      {u"data\\nested\\small.txt", "small"},
      {u"readme.txt", "read me"},
  };
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    installConstants(u"C:\\target\\{PRODUCT}");
    installAttachedData(attachedBlock(compressFrame(fileStream(entries))));
    native::setModulePath(u"C:\\apps\\launcher.exe");
    native::setCommandLine(u"launcher a b");
    native::setArgumentZero(u"launcher");
    native::setChild(42, true, false);
  }
  // {PRODUCT} in the installed spec expands to the product name, and drive C: is the directory C
  // under the root; names take forward slashes here.
  std::string target(const std::string& name) { return root + "/C/target/Orvane Tessaline/" + name; }
  void expectTreeComplete() {
    EXPECT_EQ(readFile(target("app.exe")), entries[0].content);
    EXPECT_EQ(readFile(target("data/big.bin")), entries[1].content);
    EXPECT_EQ(readFile(target("data/nested/small.txt")), "small");
    EXPECT_EQ(readFile(target("readme.txt")), "read me");
  }
};

// The run's counters, reported by the child on its standard error.
std::string counters() {
  return "opens=" + std::to_string(native::fileOpensForWriting()) +
         " dirs=" + std::to_string(native::directoryCalls().size()) +
         " home=" + std::to_string(native::shellFolderCalls(CSIDL_PROFILE)) +
         " launches=" + std::to_string(native::launches().size());
}

TEST_F(Run, FirstRunWritesEverythingSecondWritesNothing) {
  RunResult first = runIsolated([] {
    DWORD code = launcherMain();
    fputs(counters().c_str(), stderr);
    return (int)code;
  });
  EXPECT_EQ(first.exitCode, 42);
  // target (the parent, made first to name the lock by), product, data, nested
  EXPECT_EQ(first.err, "opens=4 dirs=4 home=1 launches=1");
  expectTreeComplete();

  RunResult second = runIsolated([] {
    DWORD code = launcherMain();
    fputs(counters().c_str(), stderr);
    return (int)code;
  });
  EXPECT_EQ(second.exitCode, 42);
  EXPECT_EQ(second.err, "opens=0 dirs=0 home=0 launches=1");
}

TEST_F(Run, EnvironmentAndCommandLineOfTheChild) {
  // Of these inherited values the parent's id is replaced, 999 by 4242, and the other three must
  // be gone from the environment the child gets.
  setEnvironmentValue("QUARLO_ONEFILE_RANDOM", u"from parent");
  setEnvironmentValue("QUARLO_ONEFILE_START", u"1");
  setEnvironmentValue("QUARLO_ONEFILE_TIME_US", u"2");
  setEnvironmentValue("QUARLO_ONEFILE_PARENT", u"999");
  native::setProcessId(4242);
  native::setModulePath(u"C:\\Program Files\\apps\\launcher.exe");
  native::setShortPathAlias(u"C:\\Program Files", u"C:\\PROGRA~1");
  RunResult run = runIsolated([] {
    launcherMain();
    auto value = [](const char* name) {
      WCHAR* v = getEnvironmentValue(name);
      return v == NULL ? std::string("<none>") : utf8(v);
    };
    const native::LaunchRecord& launch = native::launches().at(0);
    fprintf(stderr, "%s|%s|%s|%s|%s|%s|%s|%s", value("QUARLO_ONEFILE_PARENT").c_str(),
            value("QUARLO_ONEFILE_DIRECTORY").c_str(), value("QUARLO_ORIGINAL_ARGV0").c_str(),
            value("QUARLO_ONEFILE_RANDOM").c_str(), value("QUARLO_ONEFILE_START").c_str(),
            value("QUARLO_ONEFILE_TIME_US").c_str(), utf8(launch.applicationName).c_str(),
            utf8(launch.commandLine).c_str());
    return 0;
  });
  EXPECT_EQ(run.err,
            "4242|C:\\PROGRA~1\\apps|launcher|<none>|<none>|<none>|C:\\target\\Orvane Tessaline\\app.exe|"
            "\"C:\\Program Files\\apps\\launcher.exe\" a b");
}

TEST_F(Run, HomeIsExpandedOnlyWhenAFileMustBeWritten) {
  // S_FALSE makes the lookup fail. The spec itself holds no {HOME}, yet the first start needs the
  // home directory once it has files to write.
  native::setShellFolder(CSIDL_PROFILE, S_FALSE, u"");
  RunResult first = runIsolated([] { return (int)launcherMain(); });
  EXPECT_TRUE(first.aborted);
  EXPECT_EQ(first.err, "Error, couldn't runtime expand spec '{HOME}'.\n");
  // With every file in place the home directory is never needed.
  native::setShellFolder(CSIDL_PROFILE, S_OK, u"C:\\Users\\ann");
  // This run fills the tree, so the lookup that fails again below is not reached.
  ASSERT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 42);
  native::setShellFolder(CSIDL_PROFILE, S_FALSE, u"");
  RunResult warm = runIsolated([] { return (int)launcherMain(); });
  EXPECT_EQ(warm.exitCode, 42);
  EXPECT_EQ(warm.err, "");
}

TEST_F(Run, FullDiskEndsTheRunAndTheNextStartRecovers) {
  native::setSystemText(ERROR_DISK_FULL, "There is not enough space on the disk.\r\n");
  // The failing write is set inside the isolated run, so it is gone for the next one. The later
  // rounds start on what the earlier ones left, and the last run must repair the result of all
  // three.
  for (int nth : {1, 3, 8}) {
    SCOPED_TRACE(nth);
    RunResult full = runIsolated([&] {
      native::failWriteFileAt(nth, ERROR_DISK_FULL);
      return (int)launcherMain();
    });
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_EQ(full.err, "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)\n");
  }
  RunResult next = runIsolated([] { return (int)launcherMain(); });
  EXPECT_EQ(next.exitCode, 42);
  expectTreeComplete();
}

TEST_F(Run, DamagedContentThatStillDecodesNeverStartsTheChild) {
  // The frame decodes without error and only the entry's CRC-32 differs from its content.
  entries[1].overrideChecksum = true;
  entries[1].checksum = entryChecksum("what the packer saw");
  installAttachedData(attachedBlock(compressFrame(fileStream(entries))));
  // The second attempt meets what the first left on disk and must fail in the same way, not take
  // it for a finished file.
  for (int attempt = 0; attempt < 2; attempt++) {
    RunResult run = runIsolated([] {
      DWORD code = launcherMain();
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\n");
    EXPECT_FALSE(fileExists(target("data/nested/small.txt")));
  }
}

// What the run did under the target directory's locks, reported by the child:
// the file calls in the target directory outside them, and who held them when.
std::string lockRecord() {
  const auto& names = native::mutexNames();
  std::string record = "names=" + std::to_string(names.size());
  for (const std::u16string& name : names) record += " name=" + utf8(name);
  return record + " unguarded=" + std::to_string(native::unguardedFileOperations()) +
         " held-at-launch=" + std::to_string(native::launches().empty() ? -1 : native::launches()[0].mutexesHeld) +
         " held-after=" + std::to_string(native::mutexesHeld());
}

// Unguarded calls are counted in the fixture's target directory: naming the
// locks opens the parent folder (and makes it at a first start) before them.
RunResult runReportingLock() {
  return runIsolated([] {
    native::countUnguardedOnlyBelow(u"C:\\target\\Orvane Tessaline");
    DWORD code = launcherMain();
    fputs(lockRecord().c_str(), stderr);
    return (int)code;
  });
}

// The nth lock's name in a record.
std::string lockNameOf(const std::string& record, int nth = 0) {
  size_t start = 0;
  for (int i = 0; i <= nth; i++) start = record.find(" name=", start) + 6;
  return record.substr(start, record.find(' ', start) - start);
}

// Two locks: one named from the parent folder's identity, one from the
// path as spelled, the name older launchers of the same build take.
TEST_F(Run, ExtractionHoldsTheTargetDirectoryLocksUntilBeforeTheLaunch) {
  for (int pass = 0; pass < 2; pass++) {  // first start, then one that writes nothing
    SCOPED_TRACE(pass);
    RunResult run = runReportingLock();
    EXPECT_EQ(run.exitCode, 42);
    std::string identity = lockNameOf(run.err, 0), spelling = lockNameOf(run.err, 1);
    EXPECT_EQ(run.err, "names=2 name=" + identity + " name=" + spelling + " unguarded=0 held-at-launch=0 held-after=0");
    EXPECT_NE(identity, spelling);
    for (const std::string& name : {identity, spelling}) {
      // Short, in the session's namespace, no backslash after it.
      EXPECT_EQ(name.rfind("Local\\Quarlo-extract-", 0), 0u);
      EXPECT_EQ(name.size(), std::string("Local\\Quarlo-extract-").size() + 8);
    }
  }
  expectTreeComplete();
}

// The lock by identity is one for every spelling of the folder; the one by
// spelling follows the text as Windows compares paths, as older launchers name it.
TEST_F(Run, LockNamesFollowTheFolderAndItsSpelling) {
  struct Case {
    std::u16string spec;
    bool sameIdentity;
    bool sameSpelling;
  };
  const Case cases[] = {
      {u"C:\\Target\\\u00e9t\u00e9", true, true},
      {u"c:\\TARGET\\\u00c9T\u00c9", true, true},      // case folded beyond ASCII
      {u"C:\\target\\\u00e9t\u00e9\\", true, true},   // a trailing separator names the same directory
      {u"D:\\linked\\\u00e9t\u00e9", true, false},     // through a link to C:\target
      {u"C:\\target\\ete", false, false},
      {u"C:\\other\\\u00e9t\u00e9", false, false},
  };
  mkdir((root + "/D").c_str(), 0777);
  mkdir((root + "/C/target").c_str(), 0777);
  ASSERT_EQ(symlink((root + "/C/target").c_str(), (root + "/D/linked").c_str()), 0);
  std::string firstIdentity, firstSpelling;
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.spec));
    installConstants(c.spec);
    RunResult run = runReportingLock();
    ASSERT_EQ(run.exitCode, 42);
    std::string identity = lockNameOf(run.err, 0), spelling = lockNameOf(run.err, 1);
    if (firstIdentity.empty()) {
      firstIdentity = identity;
      firstSpelling = spelling;
    } else {
      EXPECT_EQ(identity == firstIdentity, c.sameIdentity);
      EXPECT_EQ(spelling == firstSpelling, c.sameSpelling);
    }
  }
}

// Where the parent's file system gives no stable ID, its final path names
// the lock: still one for every spelling.
TEST_F(Run, LockNameFallsBackToTheParentsFinalPath) {
  mkdir((root + "/D").c_str(), 0777);
  mkdir((root + "/C/target").c_str(), 0777);
  ASSERT_EQ(symlink((root + "/C/target").c_str(), (root + "/D/linked").c_str()), 0);
  std::string names[2];
  const char16_t* specs[] = {u"C:\\target\\x", u"D:\\LINKED\\x"};
  for (int i = 0; i < 2; i++) {
    installConstants(specs[i]);
    RunResult run = runIsolated([] {
      native::setFileSystemName(u"FAT32");
      DWORD code = launcherMain();
      fputs(lockRecord().c_str(), stderr);
      return (int)code;
    });
    ASSERT_EQ(run.exitCode, 42);
    names[i] = lockNameOf(run.err, 0);
  }
  EXPECT_EQ(names[0], names[1]);
}

// No start waits on another's box: the locks are let go before the box
// shows, also the one that --keep-builds holds until the program starts.
TEST_F(Run, LocksAreLetGoBeforeTheBox) {
  native::setSystemText(ERROR_DISK_FULL, "There is not enough space on the disk.\r\n");
  native::setSystemText(ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n");
  struct Case {
    const char* name;
    uint32_t keep;
    std::function<void()> fault;
    std::u16string line;
  };
  const Case cases[] = {
      {"a write fails", 0, [] { native::failWriteFileAt(1, ERROR_DISK_FULL); },
       u"Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)"},
      // The first write is the build's record.
      {"a write fails, --keep-builds", 1, [] { native::failWriteFileAt(2, ERROR_DISK_FULL); },
       u"Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)"},
      {"the program cannot start, --keep-builds", 1, [] { native::failCreateProcess(ERROR_BAD_EXE_FORMAT); },
       u"Error, couldn't launch child ([Error 193] %1 is not a valid Win32 application.)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = freshDriveRoot();
    installOptions(QUARLO_OPTION_ERROR_DIALOG, c.keep);
    for (DWORD stream : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      native::setStandardHandle(stream, native::StandardHandle::null);
    }
    native::setBoxAnswered(false);  // nobody at the screen: it stays until its timer
    RunResult run = runIsolated([&] {
      c.fault();
      return (int)launcherMain();
    });
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.boxes.size(), 1u);
    // The box says in plain words what happened above the exact line.
    const std::u16string& text = run.boxes[0].text;
    ASSERT_GE(text.size(), c.line.size() + 2);
    EXPECT_EQ(text.substr(text.size() - c.line.size() - 2), u"\n\n" + c.line);
    EXPECT_EQ(run.boxes[0].mutexesHeld, 0);
  }
}

// A lock that cannot be had never stops a start; an abandoned one is taken and
// the checksums repair what its holder left.
TEST_F(Run, LockFaultsNeverStopAStart) {
  // The flag tells whether the file operations run under the lock: not when it can't be created or
  // waited for, but an abandoned lock counts as held.
  const std::pair<native::MutexFault, bool> cases[] = {
      {native::MutexFault::cannotCreate, false},
      {native::MutexFault::waitFails, false},
      {native::MutexFault::abandoned, true},
  };
  for (const auto& [fault, guarded] : cases) {
    SCOPED_TRACE((int)fault);
    // target() follows root, so the new drive root must be stored there before any path is built.
    root = freshDriveRoot();
    ASSERT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 42);
    writeFile(target("data/big.bin"), std::string(1000, 'b'));  // what a killed launcher leaves
    unlink(target("readme.txt").c_str());
    native::setMutexFault(fault);
    RunResult run = runReportingLock();
    native::setMutexFault(native::MutexFault::none);
    EXPECT_EQ(run.exitCode, 42);
    EXPECT_EQ(run.err.find(" unguarded=0 ") != std::string::npos, guarded) << run.err;
    EXPECT_NE(run.err.find(" held-at-launch=0 held-after=0"), std::string::npos) << run.err;
    expectTreeComplete();
  }
}

TEST_F(Run, FrameChecksumIsCheckedBeforeTheChildStarts) {
  std::string frame = compressFrame(fileStream(entries), 20, 3, true);
  installAttachedData(attachedBlock(frame));
  EXPECT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 42);
  // Damage to the checksum alone: every file decodes and is written right, and
  // still the child must not start.
  struct Case {
    const char* what;
    std::string frame;
  };
  std::string wrongSum = frame;
  // A zstd content checksum is the frame's last 4 bytes, so one bit is flipped in the checksum and
  // the compressed data stay whole.
  wrongSum[wrongSum.size() - 2] ^= 0x10;
  // Bytes after the terminator are never read as entries; the checksum that
  // follows them is checked all the same.
  std::string longer = compressFrame(fileStream(entries) + std::string(300000, 'z'), 20, 3, true);
  longer[longer.size() - 1] ^= 0x01;
  const Case cases[] = {
      {"checksum differs", wrongSum},
      {"checksum differs, the frame goes on past the terminator", longer},
      {"frame ends before its checksum", frame.substr(0, frame.size() - 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installAttachedData(attachedBlock(c.frame));
    RunResult run = runIsolated([] { return (int)launcherMain(); });
    EXPECT_EQ(run.exitCode, 2);  // not the child's 42
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\n");
    // The good run above already wrote the tree; a failing run must leave it whole.
    expectTreeComplete();
  }
}

// Runs at the moment of the abort, while the registration can still be read, and turns the abort
// into a plain exit with 7 by leaving with _exit.
void reportHandlerOnAbort(int) {
  fprintf(stderr, "handler=%d", native::registeredConsoleHandler() != nullptr);
  _exit(7);
}

TEST_F(Run, FailuresBeforeExtraction) {
  // A spec that cannot be expanded is shown as written, before anything else.
  installConstants(u"{CACHE_DIR}\\{NOPE}\\x");
  RunResult spec = runIsolated([] {
    signal(SIGABRT, reportHandlerOnAbort);
    return (int)launcherMain();
  });
  EXPECT_EQ(spec.exitCode, 7);  // through abort, with no handler registered yet
  EXPECT_EQ(spec.err, "Error, couldn't runtime expand spec '{CACHE_DIR}\\{NOPE}\\x'.\nhandler=0");

  installConstants(u"C:\\target\\x");
  native::failConsoleHandlerRegistration(true);
  RunResult handler = runIsolated([] { return (int)launcherMain(); });
  EXPECT_EQ(handler.exitCode, 2);
  EXPECT_EQ(handler.out, "Error, failed to register signal handler.\n");
  native::failConsoleHandlerRegistration(false);

  for (int byte = 0; byte < 3; byte++) {
    SCOPED_TRACE(byte);
    // Built anew for each byte, so only one byte of the signature is wrong: 'Z' (0x5A) becomes 'z'
    // (0x7A), for example.
    std::string block = attachedBlock(compressFrame(fileStream(entries)));
    block[byte] ^= 0x20;
    installAttachedData(block);
    RunResult header = runIsolated([] { return (int)launcherMain(); });
    EXPECT_EQ(header.exitCode, 2);
    EXPECT_EQ(header.out, "Error, couldn't find attached data header.\n");
  }
}

TEST_F(Run, EmptyFileStreamFailsToLaunch) {
  // A stream with nothing but its terminator is valid, so the run gets past the extraction and
  // fails only when there is no program to start. The 2 of the exit code is the fatal code; the
  // system error 2 stands in the message.
  installAttachedData(attachedBlock(compressFrame(fileStream({}))));
  native::setSystemText(ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n");
  RunResult run = runIsolated([] { return (int)launcherMain(); });
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)\n");
}

}  // namespace
