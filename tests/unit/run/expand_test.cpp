// Spec expansion and the normalised target directory.
#include <gtest/gtest.h>

#include "../../../core/buffers.h"
#include "../../../resources/constants_layout.h"
#include "../../../core/text.h"
#include "../../../run/expand.h"
#include "../launcher_test.h"

namespace {

// Expands specs made of literal text and {NAME} tokens into a fixed buffer, then makes the target
// directory absolute. Token values come from the installed constants, the module path, the
// temporary path and the shell folders, which the fixture sets and single tests replace. Failure
// takes two forms: a bad token, a missing system value or literal text that is too long returns
// false, while a constant or shell folder too long for the room aborts. The aborting cases
// therefore run isolated.
class TargetDirectory : public LauncherTest {};

struct SpecCase {
  const char* what;
  std::u16string spec;
  bool ok;
  std::u16string result;  // when ok
};

class Expansion : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    freshDriveRoot();
    installConstants(u"{CACHE_DIR}\\Orvane\\Runtime\\Tessaline\\3.3.0");
    native::setTempPath(u"C:\\T\\");
    native::setShellFolder(CSIDL_PROFILE, S_OK, u"C:\\Users\\ann");
    native::setShellFolder(CSIDL_LOCAL_APPDATA, S_OK, u"C:\\Users\\ann\\AppData\\Local");
    native::setModulePath(u"C:\\apps\\tool.exe");
  }

  void check(const std::vector<SpecCase>& cases) {
    for (const SpecCase& c : cases) {
      SCOPED_TRACE(c.what);
      WCHAR output[pathCapacity];
      bool ok = expandSpec(output, c.spec.c_str(), pathCapacity);
      EXPECT_EQ(ok, c.ok);
      // The output is compared only after an expected success; nothing is claimed about the buffer
      // when the expansion fails.
      if (ok && c.ok) EXPECT_EQ(std::u16string(output), c.result);
    }
  }
};

TEST_F(Expansion, GrammarAndTokens) {
  // In {A{HOME} the second brace throws away the A and begins a new name, so HOME is found.
  // Trailing backslashes go as soon as a value is written, before later text: {TEMP}\x becomes
  // C:\T and then C:\T\x.
  check({
      {"empty", u"", true, u""},
      {"target spec", u"{CACHE_DIR}\\Orvane\\Runtime\\Tessaline\\3.3.0", true,
       u"C:\\Users\\ann\\AppData\\Local\\Orvane\\Runtime\\Tessaline\\3.3.0"},
      {"case folded, trailing backslash dropped", u"{temp}", true, u"C:\\T"},
      {"literal after TEMP keeps its backslash", u"{TEMP}\\x", true, u"C:\\T\\x"},
      {"empty name", u"{}", false, u""},
      {"unknown name", u"{NOPE}", false, u""},
      {"open token dropped", u"abc{TEMP", true, u"abc"},
      {"brace restarts the name", u"{A{HOME}", true, u"C:\\Users\\ann"},
      {"closing brace alone is literal", u"a}b", true, u"a}b"},
      {"constants", u"{COMPANY}|{PRODUCT}|{VERSION}|{FILE_VERSION}|{Product_Version}", true,
       u"Vantrel, LLC|Orvane Tessaline|3.3.0.0|3.3.0.0|3.3.0.0"},
      {"program", u"{PROGRAM}", true, u"C:\\apps\\tool.exe"},
      {"program dir", u"{PROGRAM_DIR}", true, u"C:\\apps"},
      {"closing brace after a token is literal", u"{COMPANY}}", true, u"Vantrel, LLC}"},
      {"only ASCII letters fold", u"{TEMP\u0131}", false, u""},
      {"name with blanks and backslashes", u"{CACHE DIR}", false, u""},
  });
}

TEST_F(Expansion, ProgramBaseRemovesOnlyExe) {
  native::setModulePath(u"C:\\apps\\tool.EXE");
  check({{"upper-case .EXE", u"{PROGRAM_BASE}", true, u"C:\\apps\\tool"}});
  native::setModulePath(u"C:\\apps\\tool.exe.txt");
  check({{"other extension", u"{PROGRAM_BASE}", true, u"C:\\apps\\tool.exe.txt"}});
  native::setModulePath(u"C:\\apps\\tool.exe");
  check({{"only the value is tested for .exe", u"x{PROGRAM_BASE}", true, u"xC:\\apps\\tool"}});
  native::setModulePath(u"");
  // An empty module path makes both tokens return false; it doesn't abort.
  check({{"module path fails", u"{PROGRAM}", false, u""}, {"", u"{PROGRAM_DIR}", false, u""}});
}

TEST_F(Expansion, ShellFolders) {
  // S_FALSE passes the SUCCEEDED test, yet must count as failure here: only S_OK gives a usable
  // folder.
  native::setShellFolder(CSIDL_PROFILE, S_FALSE, u"C:\\Users\\ann");
  native::setShellFolder(CSIDL_LOCAL_APPDATA, E_FAIL, u"");
  check({{"missing profile (S_FALSE)", u"{HOME}", false, u""}, {"failed call", u"{CACHE_DIR}", false, u""}});
  native::setShellFolder(CSIDL_PROFILE, S_OK, u"D:\\");
  check({{"drive root loses its backslash", u"{HOME}", true, u"D:"},
         {"rule looks at the whole output", u"x\\\\{HOME}", true, u"x\\\\D:"}});
  native::setShellFolder(CSIDL_PROFILE, S_OK, u"\\\\");
  // Trimming runs back through the whole output, not just the value. With a value of two
  // backslashes, a\{HOME} ends in three, and all go, the literal one included. If nothing else was
  // written, it stops at the start and leaves an empty text.
  check({{"never before the start", u"{HOME}", true, u""}, {"...of the output", u"a\\{HOME}", true, u"a"}});
}

TEST_F(Expansion, LiteralTextFillsTheRoomExactly) {
  WCHAR output[16];
  EXPECT_TRUE(expandSpec(output, u"abcdefghijklmno", 16));  // N - 1 characters
  EXPECT_EQ(std::u16string(output), u"abcdefghijklmno");
  EXPECT_FALSE(expandSpec(output, u"abcdefghijklmnop", 16));  // N characters
  // The company name, "Vantrel, LLC", has 12 characters, so three more make 15 and leave one unit
  // for the NUL.
  EXPECT_TRUE(expandSpec(output, u"{COMPANY}abc", 16));       // 12 + 3
  EXPECT_FALSE(expandSpec(output, u"{COMPANY}abcd", 16));
}

// Names and version as long as a launcher image holds them: each value comes
// out whole.
TEST_F(Expansion, ConstantsOfTheirFullCapacity) {
  // Both capacities include the NUL, so capacity - 1 is the longest text.
  const std::u16string company(QUARLO_NAME_CAPACITY - 1, u'c'), product(QUARLO_NAME_CAPACITY - 1, u'p'),
      version(QUARLO_VERSION_CAPACITY - 1, u'9');
  installConstants(u"x", company, product, version);
  check({{"all three", u"{COMPANY}\\{PRODUCT}\\{VERSION}", true, company + u"\\" + product + u"\\" + version}});
}

TEST_F(Expansion, ValueThatDoesNotFitAborts) {
  RunResult run = runIsolated([] {
    WCHAR output[16];
    expandSpec(output, u"abcd{COMPANY}", 16);  // 4 + 12 = 16 characters
    return 0;
  });
  EXPECT_TRUE(run.aborted);
  RunResult shell = runIsolated([] {
    WCHAR output[16];
    // The first folder takes 12 characters and the backslash one, leaving 3 units for the second.
    expandSpec(output, u"{HOME}\\{HOME}", 16);
    return 0;
  });
  EXPECT_TRUE(shell.aborted);
}

TEST_F(Expansion, SystemWrittenValuesAreBoundedByTheRoom) {
  // The module path is cut by the system to the room and the expansion goes on.
  native::setModulePath(u"C:\\a-long-module-path\\tool.exe");
  WCHAR output[12];
  // After ab, 10 units remain: nine characters of the path and the NUL.
  EXPECT_TRUE(expandSpec(output, u"ab{PROGRAM}", 12));
  EXPECT_EQ(std::u16string(output), u"abC:\\a-long");
  // A temporary directory that does not fit makes the expansion fail.
  native::setTempPath(u"C:\\Temporary\\");
  EXPECT_FALSE(expandSpec(output, u"ab{TEMP}", 12));
  native::setTempPath(u"C:\\Temp\\");
  EXPECT_TRUE(expandSpec(output, u"ab{TEMP}", 12));
  EXPECT_EQ(std::u16string(output), u"abC:\\Temp");
}

TEST_F(Expansion, OverlongTokenNameFailsWithoutOverrun) {
  std::u16string spec = u"{" + std::u16string(5000, u'A') + u"}";
  WCHAR output[pathCapacity];
  EXPECT_FALSE(expandSpec(output, spec.c_str(), pathCapacity));
}

TEST_F(TargetDirectory, NormalisedInPlaceOrAbort) {
  freshDriveRoot();
  native::setCurrentDirectory(u"C:\\work\\here");
  // The shared buffer is both input and output, so it must be filled before the call.
  copyText(targetDirectory, pathCapacity, u"rel\\.\\x\\..\\dir");
  normalizeTargetDirectory();
  EXPECT_EQ(std::u16string(targetDirectory), u"C:\\work\\here\\rel\\dir");

  RunResult tooLong = runIsolated([] {
    native::setCurrentDirectory(u"C:\\work");
    copyText(targetDirectory, pathCapacity, (std::u16string(4090, u'b')).c_str());
    normalizeTargetDirectory();  // C:\work\ + 4090 characters does not fit
    return 0;
  });
  EXPECT_TRUE(tooLong.aborted);
}

}  // namespace
