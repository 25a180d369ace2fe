// System error lines and the overflow guard.
#include <gtest/gtest.h>

#include "../../../core/fatal.h"
#include "../../../core/text.h"
#include "../launcher_test.h"

namespace {

// Checks the text, the stream and the ending of the fatal reports, and the guard that ends the
// process when text outgrows its buffer. Fatal calls run isolated, since they would otherwise end
// the test program; the result tells an exit from an abort and holds what reached each stream.
class SystemErrorLine : public LauncherTest {};
class FatalMessages : public LauncherTest {};
class OverflowGuard : public LauncherTest {};

struct SystemTextCase {
  DWORD code;
  bool hasText;
  std::string text;
  std::string expected;
};

// The code is printed as a signed 32-bit number: 0xC0000005 is 3221225477, and less 4294967296
// that gives -1073741819. Line ends are cut from the end of the text, even several in a row.
TEST_F(SystemErrorLine, FormatsCodeAndTextOnOneLine) {
  const SystemTextCase cases[] = {
      {112, true, "There is not enough space on the disk.\r\n",
       "Error, x ([Error 112] There is not enough space on the disk.)\n"},
      {5, true, "Access is denied.\n\r\n", "Error, x ([Error 5] Access is denied.)\n"},
      {87, true, "\r\n\r\n", "Error, x ([Error 87] )\n"},                 // only line ends: nothing left
      {0xC0000005u, true, "Crash.\r\n", "Error, x ([Error -1073741819] Crash.)\n"},  // top bit: negative
      {0x80000000u, true, "Top.", "Error, x ([Error -2147483648] Top.)\n"},
      {1234, false, "", "Error, x ([Error 1234] no description available)\n"},     // no system text
  };
  for (const SystemTextCase& c : cases) {
    SCOPED_TRACE(c.code);
    // No text and a text of line ends alone are different cases: the first gives "no description
    // available", the second leaves nothing after the code.
    if (c.hasText) native::setSystemText(c.code, c.text);
    else native::setNoSystemText(c.code);
    RunResult run = runIsolated([&] {
      printSystemError("Error, x", c.code);
      return 0;
    });
    EXPECT_EQ(run.err, c.expected);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(SystemErrorLine, FatalFormEndsWithCodeTwo) {
  native::setSystemText(112, "There is not enough space on the disk.\r\n");
  RunResult run = runIsolated([] {
    fatalSystemError("Error, couldn't unpack file to target path.", 112);
    return 0;
  });
  ASSERT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)\n");
}

TEST_F(FatalMessages, StreamsAndEndings) {
  RunResult plain = runIsolated([] {
    fatalError("Error, couldn't find attached data header.");
    return 0;
  });
  EXPECT_EQ(plain.exitCode, 2);
  EXPECT_EQ(plain.out, "Error, couldn't find attached data header.\n");
  EXPECT_EQ(plain.err, "");

  RunResult open = runIsolated([] {
    fatalOpenForWriting(u"C:\\t\\Ä b.dll");
    return 0;
  });
  EXPECT_EQ(open.exitCode, 2);
  EXPECT_EQ(open.err, "Error, failed to open 'C:\\t\\Ä b.dll' for writing.\n");

  // Unlike the two reports above, this one aborts, so it has no exit code of 2.
  RunResult spec = runIsolated([] {
    fatalExpandSpec(u"{NOPE}\\x");
    return 0;
  });
  EXPECT_TRUE(spec.aborted);
  EXPECT_EQ(spec.err, "Error, couldn't runtime expand spec '{NOPE}\\x'.\n");
}

// A buffer of N units takes N - 1 characters and the NUL, never more.
TEST_F(OverflowGuard, ExactFitAcceptedOneMoreAborts) {
  // 3 + 4 characters and the NUL fill the 8 units exactly.
  RunResult fits = runIsolated([] {
    WCHAR buffer[8];
    copyText(buffer, 8, u"abc");
    appendText(buffer, 8, u"defg");
    return textEquals(buffer, u"abcdefg") ? 0 : 1;
  });
  EXPECT_TRUE(fits.exited);
  EXPECT_EQ(fits.exitCode, 0);

  // 3 + 5 characters and the NUL need 9 units of 8, and the abort is silent on both streams.
  RunResult text = runIsolated([] {
    WCHAR buffer[8];
    copyText(buffer, 8, u"abc");
    appendText(buffer, 8, u"defgh");
    return 0;
  });
  EXPECT_TRUE(text.aborted);
  EXPECT_EQ(text.out + text.err, "");

  RunResult unit = runIsolated([] {
    WCHAR buffer[4];
    copyText(buffer, 4, u"abc");
    appendUnit(buffer, 4, u'd');
    return 0;
  });
  EXPECT_TRUE(unit.aborted);

  // The NUL counts here too: "abcd" needs 5 units of 4.
  RunResult widened = runIsolated([] {
    WCHAR buffer[4];
    widenText(buffer, 4, "abcd");
    return 0;
  });
  EXPECT_TRUE(widened.aborted);
}

}  // namespace
