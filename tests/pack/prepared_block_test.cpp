// A prepared block's names: the ones a launcher reaches, and the rules they
// must pass; and a file that changes between the two reads of a pack.
#include "../unit/attached_data.h"  // blocks written by the tests' own hand

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_line/failure.h"
#include "output/temporary.h"
#include "platform/utf.h"
#include "stream/reader.h"
#include "stream/writer.h"
#include "tree/names.h"
#include "tree/walk.h"

namespace {

std::vector<std::u16string> reached(const std::string& block) {
  return reachableNames((const unsigned char*)block.data(), block.size());
}

TEST(PreparedBlock, NamesReachedAsTheLauncherDecodes) {
  std::string two = compressFrame(fileStream({{u"app.exe", "MZ"}, {u"lib\\a.dll", "a"}}));
  EXPECT_EQ(reached(attachedBlock(two)), (std::vector<std::u16string>{u"app.exe", u"lib\\a.dll"}));
  // The launcher's decoder goes on into a second frame: so does the check.
  std::string split = signedFrame(compressFrame(fileStream({{u"app.exe", "MZ"}}, false)) +
                                  compressFrame(fileStream({{u"..\\evil", "x"}})));
  EXPECT_EQ(reached(split), (std::vector<std::u16string>{u"app.exe", u"..\\evil"}));
  // A wrong checksum stops a launcher at that entry; the names after it are still checked.
  std::string damaged = fileStream({{u"app.exe", "MZ", true, entryChecksum("MZ") ^ 1}, {u"Z:\\x", "x"}});
  EXPECT_EQ(reached(signedFrame(compressFrame(damaged))).size(), 2u);
  // Damage the decoder cannot pass ends the list; no signature, no names.
  std::string cut = signedFrame(two);
  EXPECT_TRUE(reached(cut.substr(0, cut.size() / 2)).empty());
  EXPECT_TRUE(reached("ZUX" + two).empty());
  EXPECT_TRUE(reached("ZU").empty());
}

TEST(PreparedBlock, NamesPassTheRulesOfAFolder) {
  struct Case {
    std::vector<std::u16string> names;
    std::vector<const char*> problemParts;
  };
  const Case cases[] = {
      {{u"app.exe", u"lib\\a.dll", u"lib\\b.dll", u"lib/sub/c.txt"}, {}},
      {{u"app.exe", u"..\\x"}, {"entry 2 (..\\x): a \"..\" component"}},
      {{u"app.exe", u"a\\..\\..\\x"}, {"a \"..\" component"}},
      {{u"Z:\\x"}, {"entry 1 (Z:\\x): a drive or stream name"}},
      {{u"a.txt:stream"}, {"a drive or stream name"}},
      {{u"\\root"}, {"an absolute path"}},
      {{u"/root"}, {"an absolute path"}},
      {{u"a\\\\b"}, {"an empty path component"}},
      {{u"sub\\con.txt"}, {"\"con\" is a reserved device name"}},
      {{u"name."}, {"ends in a dot"}},
      {{u"a<b"}, {"character <"}},
      {{u"A.txt", u"a.TXT"}, {"entry 2 (a.TXT) and entry 1 (A.txt): the names differ only in case"}},
      {{u"a.txt", u"a.txt"}, {"the same name twice"}},
      {{u"a", u"A\\b"}, {"entry 2 (A\\b) and entry 1 (a): one names a folder that the other names as a file"}},
      {{u"a\\b", u"a"}, {"one names a folder"}},
      {{u"..\\x", u"y:z", u"ok.txt", u"nul"}, {"entry 1", "entry 2", "entry 4"}},  // every one at once
  };
  for (const Case& test : cases) {
    std::vector<std::string> problems = checkStreamNames(test.names);
    std::string all;
    for (const std::string& problem : problems) all += problem + "\n";
    SCOPED_TRACE(toUtf8(test.names[0]) + "\n" + all);
    ASSERT_EQ(problems.size(), test.problemParts.size());
    for (size_t i = 0; i < problems.size(); i++) {
      EXPECT_NE(problems[i].find(test.problemParts[i]), std::string::npos) << test.problemParts[i];
    }
  }
}

// The checksums come from a first read, the content from a second: a file
// that changes in between must end the pack and leave no temporary behind.
TEST(PreparedBlock, FileChangedBetweenTheReadsEndsThePack) {
  std::string pattern = testing::TempDir() + "quarlo-pack-unit-XXXXXX";
  std::vector<char> folder(pattern.begin(), pattern.end());
  folder.push_back(0);
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::string file = std::string(folder.data()) + "/app.bin", output = std::string(folder.data()) + "/attached.tmp";
  const std::pair<const char*, std::string> changes[] = {{"same size", "MZ other"}, {"longer", "MZ content!"},
                                                          {"shorter", "MZ"}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.first);
    FILE* handle = fopen(file.c_str(), "wb");
    fputs("MZ content", handle);
    fclose(handle);
    std::vector<Entry> entries(1);
    entries[0].diskPath = entries[0].shownPath = file;
    entries[0].name = u"app.exe";
    entries[0].size = 10;
    std::vector<std::string> problems;
    computeChecksums(entries, problems);
    ASSERT_TRUE(problems.empty());
    handle = fopen(file.c_str(), "wb");
    fputs(change.second.c_str(), handle);
    fclose(handle);
    // The temporary exists before the pack, so that its absence afterwards shows the removal.
    fclose(fopen(output.c_str(), "wb"));
    EXPECT_EXIT(
        {
          FILE* out = fopen(output.c_str(), "ab");
          rememberTemporaryFile(output.c_str());
          CompressSettings settings;
          settings.quiet = true;
          try {
            writeAttachedData(entries, settings, out, output.c_str());
          } catch (const PackError& error) {
            exit(endFailedRun(error));  // as the command ends a run that failed
          }
        },
        testing::ExitedWithCode(1), "app.bin: the file changed while it was packed");
    struct stat info;
    EXPECT_NE(stat(output.c_str(), &info), 0) << "the temporary output was left behind";
  }
  unlink(file.c_str());
  rmdir(folder.data());
}

}  // namespace
