// Cached extraction: the disk value, chunking, and what is written or skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "../../../core/buffers.h"
#include "../../../core/text.h"
#include "../../../payload/extract.h"
#include "../../../payload/payload.h"
#include "../launcher_test.h"

namespace {

class Extraction : public LauncherTest {
 protected:
  std::string root;
  void SetUp() override {
    LauncherTest::SetUp();
    root = freshDriveRoot();
    mkdir((root + "/C").c_str(), 0755);
    native::clearRecords();
  }
  std::string target(const std::string& name) { return root + "/C/t/" + name; }

  // Extracts a block made of `entries` into C:\t, as the main sequence would.
  void extract(const std::vector<StreamEntry>& entries) {
    block = attachedBlock(compressFrame(fileStream(entries)));
    copyText(targetDirectory, pathCapacity, u"C:\\t");
    openPayloadReader((const unsigned char*)block.data(), block.size());
    extractFiles();
    closePayloadReader();
  }
  std::string block;
};

TEST_F(Extraction, DiskValueOfFiles) {
  mkdir((root + "/C/t").c_str(), 0755);
  writeFile(target("empty"), "");
  writeFile(target("data"), "hello");
  mkdir(target("dir").c_str(), 0755);
  EXPECT_EQ(fileChecksum(u"C:\\t\\missing"), 0u);
  EXPECT_EQ(fileChecksum(u"C:\\t\\empty"), 0u);  // an empty file cannot be mapped
  EXPECT_EQ(fileChecksum(u"C:\\t\\dir"), 0u);
  EXPECT_EQ(fileChecksum(u"C:\\t\\data"), (uint32_t)crc32(0, (const Bytef*)"hello", 5));
  EXPECT_EQ(native::openHandles(), 0);  // nothing is left open on any path
}

// Natively a sparse file stands in for one of more than 4 GiB: its length's
// low 32 bits alone would checksum only its first bytes.
TEST_F(Extraction, DiskValueCoversFilesOver4GiB) {
  mkdir((root + "/C/t").c_str(), 0755);
  const uint64_t size = (1ull << 32) + 4096;
  int file = open(target("big").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(pwrite(file, "head", 4, 0), 4);
  ASSERT_EQ(pwrite(file, "tail", 4, size - 4), 4);
  close(file);
  // The same CRC-32 computed independently, over zeros in large pieces.
  std::vector<unsigned char> zeros(1 << 24, 0);
  uLong expected = crc32(0, (const Bytef*)"head", 4);
  uint64_t left = size - 8;
  while (left > 0) {
    uInt piece = (uInt)std::min<uint64_t>(left, zeros.size());
    expected = crc32(expected, zeros.data(), piece);
    left -= piece;
  }
  expected = crc32(expected, (const Bytef*)"tail", 4);
  EXPECT_EQ(fileChecksum(u"C:\\t\\big"), (uint32_t)expected);
  unlink(target("big").c_str());
}

// Read through the 32 KiB buffer: the sizes around its edge give zlib's value.
TEST_F(Extraction, DiskValueOfEverySizeIsZlibs) {
  mkdir((root + "/C/t").c_str(), 0755);
  const size_t sizes[] = {1, 63, 64, 32767, 32768, 32769, 65536, 100000};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    std::string content(size, 0);
    for (size_t i = 0; i < size; i++) content[i] = (char)(i * 131 + size);
    writeFile(target("f"), content);
    EXPECT_EQ(fileChecksum(u"C:\\t\\f"), (uint32_t)crc32(0, (const Bytef*)content.data(), (uInt)size));
  }
  EXPECT_EQ(native::openHandles(), 0);
}

// A warm start opens each file once, for its size and its content, and reads
// it; it maps nothing and writes nothing.
TEST_F(Extraction, FilesInPlaceAreOpenedOnceAndRead) {
  const std::vector<StreamEntry> entries = {{u"app.exe", "MZ program"}, {u"big.bin", std::string(70000, 'b')},
                                            {u"empty.txt", ""}, {u"sub\\small.txt", "small"}};
  extract(entries);
  native::clearRecords();
  extract(entries);
  EXPECT_EQ(native::fileOpensForReading(), 4);
  EXPECT_EQ(native::readFileCalls(), 1 + 3 + 0 + 1);  // 70000 bytes: 32768, 32768, 4464
  EXPECT_EQ(native::mappingsCreated(), 0);
  EXPECT_EQ(native::fileOpensForWriting(), 0);
  EXPECT_EQ(native::openHandles(), 0);
}

// A file whose read fails (another program locked a range of it) is checked
// through a mapping, as before reads: in place, it stays. One that ends
// before its size (cut short after the size was taken) is not the file it
// was, and is written again.
TEST_F(Extraction, FilesThatCannotBeReadWhole) {
  const DWORD lockViolation = 33;
  struct Case {
    const char* what;
    int failingRead;  // of the second entry's reads
    DWORD error;      // 0: the read gives no bytes
    bool written;
  };
  const Case cases[] = {{"locked at its first read", 1, lockViolation, false},
                        {"locked at its third read", 3, lockViolation, false},
                        {"cut short at its first read", 1, 0, true},
                        {"cut short at its second read", 2, 0, true}};
  const std::vector<StreamEntry> entries = {{u"app.exe", "MZ"}, {u"data.bin", std::string(80000, 'd')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    extract(entries);
    native::clearRecords();
    native::failReadFileAt(1 + c.failingRead, c.error);  // app.exe takes one read
    extract(entries);
    EXPECT_EQ(native::fileOpensForWriting(), c.written ? 1 : 0);
    EXPECT_EQ(native::mappingsCreated(), c.error != 0 ? 1 : 0);
    EXPECT_EQ(readFile(target("data.bin")), std::string(80000, 'd'));
    EXPECT_EQ(native::openHandles(), 0);
  }
}

TEST_F(Extraction, WritesThenSkipsAndKeepsTheFirstEntryAsChild) {
  std::vector<StreamEntry> entries = {{u"app.exe", "MZ program"}, {u"sub\\deeper\\x.dat", std::string(70000, 'x')},
                                      {u"empty.txt", ""}, {u"\u00e9t\u00e9.txt", "summer"}};
  extract(entries);
  EXPECT_EQ(readFile(target("app.exe")), "MZ program");
  EXPECT_EQ(readFile(target("sub/deeper/x.dat")), std::string(70000, 'x'));
  EXPECT_TRUE(fileExists(target("empty.txt")));
  EXPECT_EQ(readFile(target("\u00e9t\u00e9.txt")), "summer");
  EXPECT_EQ(std::u16string(childExecutable), u"C:\\t\\app.exe");
  EXPECT_EQ(native::writeFileCalls(), 1 + 3 + 1);  // 70000 bytes: 32768, 32768, 4464

  // A second pass writes nothing, the empty entry included: its file is there, empty.
  native::clearRecords();
  childExecutable[0] = 0;
  extract(entries);
  EXPECT_EQ(native::fileOpensForWriting(), 0);
  EXPECT_EQ(native::writeFileCalls(), 0);
  EXPECT_EQ(native::directoryCalls().size(), 0u);
  EXPECT_EQ(std::u16string(childExecutable), u"C:\\t\\app.exe");  // set although skipped
}

TEST_F(Extraction, ChunksOfTheWriteBuffer) {
  const std::pair<size_t, int> sizes[] = {{32768, 1}, {32769, 2}, {65536, 2}, {1, 1}};
  for (const auto& [size, writes] : sizes) {
    SCOPED_TRACE(size);
    native::clearRecords();
    extract({{u"f" + u16(std::to_string(size)), std::string(size, 'q')}});
    EXPECT_EQ(native::writeFileCalls(), writes);
  }
}

TEST_F(Extraction, ChangedRemovedAndEmptiedFilesAreRewritten) {
  std::vector<StreamEntry> entries = {{u"app.exe", "MZ one"}, {u"a\\b.txt", "bee"}, {u"c.txt", "sea"}};
  extract(entries);
  writeFile(target("a/b.txt"), "wasp");  // changed
  unlink(target("c.txt").c_str());       // removed
  writeFile(target("app.exe"), "");      // emptied
  struct stat before;
  stat(target("a").c_str(), &before);
  native::clearRecords();
  extract(entries);
  EXPECT_EQ(readFile(target("a/b.txt")), "bee");
  EXPECT_EQ(readFile(target("c.txt")), "sea");
  EXPECT_EQ(readFile(target("app.exe")), "MZ one");
  EXPECT_EQ(native::fileOpensForWriting(), 3);
}

TEST_F(Extraction, DirectoryInPlaceOfTheFile) {
  mkdir((root + "/C/t").c_str(), 0755);
  mkdir(target("app.exe").c_str(), 0755);
  RunResult run = runIsolated([&] {
    extract({{u"app.exe", "MZ"}});
    return 0;
  });
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Error, failed to open 'C:\\t\\app.exe' for writing.\n");
}

// The target directory, "\" and the name hold at most 4095 units.
TEST_F(Extraction, EntryPathLimit) {
  const std::u16string name = u"app.exe";
  std::u16string dir = u"C:\\t";
  while (dir.size() + 201 <= 4095 - 1 - name.size()) dir += u"\\" + std::u16string(200, u'd');
  dir += u"\\" + std::u16string(4095 - 1 - name.size() - dir.size() - 1, u'e');
  ASSERT_EQ(dir.size() + 1 + name.size(), 4095u);
  auto extractInto = [&](const std::u16string& directory) {
    std::string block = attachedBlock(compressFrame(fileStream({{name, "MZ"}})));
    copyText(targetDirectory, pathCapacity, directory.c_str());
    openPayloadReader((const unsigned char*)block.data(), block.size());
    extractFiles();
    return textLength(childExecutable) == 4095 ? 0 : 1;
  };
  RunResult accepted = runIsolated([&] { return extractInto(dir); });
  // The guard lets it through. Natively the mapped Linux path may exceed the
  // host's own limit, so the open may fail then; it must name the whole path.
  EXPECT_TRUE(accepted.exited);
  if (accepted.exitCode != 0) {
    EXPECT_EQ(accepted.exitCode, 2);
    EXPECT_EQ(accepted.err, "Error, failed to open '" + utf8(dir + u"\\" + name) + "' for writing.\n");
  }
  RunResult refused = runIsolated([&] { return extractInto(dir + u"e"); });
  EXPECT_TRUE(refused.aborted);
}

// A name of 1023 units is read whole; a 1024th unit ends the run.
TEST_F(Extraction, EntryNameLimit) {
  std::u16string name;
  while (name.size() + 201 <= 1023) name += std::u16string(200, u'n') + u"\\";
  name += std::u16string(1023 - name.size(), u'f');
  RunResult fits = runIsolated([&] {
    extract({{name, "x"}});
    return readFile(native::toPosixPath(u"C:\\t\\" + name)) == "x" ? 0 : 1;
  });
  EXPECT_TRUE(fits.exited);
  EXPECT_EQ(fits.exitCode, 0);
  RunResult tooLong = runIsolated([&] {
    extract({{name + u"g", "x"}});
    return 0;
  });
  EXPECT_TRUE(tooLong.aborted);
}

TEST_F(Extraction, WrittenContentIsCheckedAgainstItsChecksum) {
  // Content that decodes fine but is not what its checksum says: damaged data.
  StreamEntry wrong{u"lib.dll", "tampered", true, entryChecksum("original")};
  std::vector<StreamEntry> entries = {{u"app.exe", "MZ"}, wrong, {u"after.txt", "later"}};
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    RunResult result = runIsolated([&] {
      extract(entries);
      return 0;
    });
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "Error, couldn't decode attached data.\n");
    EXPECT_FALSE(fileExists(target("after.txt")));  // no further entry
  }
}

// 0 is the disk value of no usable file, so a content whose CRC-32 is 0 is
// stored as 1: written once, then left alone. Over a file in place, an entry
// that carries 0 is damage.
TEST_F(Extraction, ContentWhoseChecksumIsZeroIsStoredAsOne) {
  const std::vector<StreamEntry> entries = {{u"app.exe", "MZ"}, {u"zero.bin", zeroChecksumContent, true, 1}};
  extract(entries);
  EXPECT_EQ(readFile(target("zero.bin")), zeroChecksumContent);
  EXPECT_EQ(fileChecksum(u"C:\\t\\zero.bin"), 1u);
  native::clearRecords();
  extract(entries);
  EXPECT_EQ(native::fileOpensForWriting(), 0);
  RunResult carriesZero = runIsolated([&] {
    extract({{u"app.exe", "MZ"}, {u"zero.bin", zeroChecksumContent, true, 0}});
    return 0;
  });
  EXPECT_EQ(carriesZero.exitCode, 2);
  EXPECT_EQ(carriesZero.out, "Error, couldn't decode attached data.\n");
}

// A stored 0 equals the disk value of a missing file: without the refusal the
// entry would count as in place and the program would start without it.
TEST_F(Extraction, StoredChecksumZeroIsRefusedBeforeItsFileIsMade) {
  const std::string contents[] = {"", "content", zeroChecksumContent};
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.size());
    root = freshDriveRoot();
    mkdir((root + "/C").c_str(), 0755);
    RunResult run = runIsolated([&] {
      extract({{u"app.exe", "MZ"}, {u"sub\\zero.bin", content, true, 0}, {u"after.txt", "later"}});
      return 0;
    });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\n");
    EXPECT_EQ(readFile(target("app.exe")), "MZ");
    EXPECT_FALSE(fileExists(target("sub")));
    EXPECT_FALSE(fileExists(target("after.txt")));
  }
}

// A damaged or hand-made block must not write outside the target directory:
// such a name ends the run before anything is created for it.
TEST_F(Extraction, NamesThatLeaveTheTargetDirectoryEndTheRun) {
  const char16_t* refused[] = {
      u"..\\outside.txt", u"sub\\..\\..\\outside.txt", u"../outside.txt", u"sub/../../outside.txt",
      u"..", u"sub\\. .\\x",  // dots and spaces alone read as "." or ".."
      u"\\outside.txt", u"/outside.txt",  // a root
      u"C:\\outside.txt", u"C:outside.txt", u"file.txt:stream",
      // Components the system opens as devices: the data would go there.
      u"NUL", u"COM1", u"lib\\AUX.txt", u"con", u"nul.txt", u"CON .txt", u"aux.tar.gz", u"sub\\con\\f.txt",
      u"COM0", u"lpt9.log", u"COM\u00b9", u"LPT\u00b3.dat", u"CONIN$", u"conout$.txt", u"prn .x",
  };
  for (const char16_t* name : refused) {
    SCOPED_TRACE(utf8(name));
    root = freshDriveRoot();
    mkdir((root + "/C").c_str(), 0755);
    RunResult run = runIsolated([&] {
      native::clearRecords();
      extract({{u"app.exe", "MZ"}, {name, "bad"}});
      return 0;
    });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\n");
    EXPECT_EQ(readFile(target("app.exe")), "MZ");  // the entry before it stays
    EXPECT_FALSE(fileExists(root + "/C/outside.txt"));
    EXPECT_FALSE(fileExists(target("sub")));
  }
  // Names that only look alike are ordinary files; "." stays where it is.
  extract({{u"a..b", "1"}, {u"..c\\d..", "2"}, {u".e\\.\\f.g", "3"}, {u"console.txt", "4"}, {u"com10", "5"},
           {u"xcon", "6"}, {u"con-x.txt", "7"}, {u"COM\u00b4", "8"}, {u"conin", "9"}});
  EXPECT_EQ(readFile(target("a..b")) + readFile(target("..c/d..")) + readFile(target(".e/f.g")) +
                readFile(target("console.txt")) + readFile(target("com10")) + readFile(target("xcon")) +
                readFile(target("con-x.txt")) + readFile(target("COM\u00b4")) + readFile(target("conin")),
            "123456789");
}

}  // namespace
