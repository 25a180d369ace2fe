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

// Each way to end: the exact line, on its stream, and how the process ends.
TEST_F(FatalMessages, StreamsAndEndings) {
  native::setSystemText(112, "There is not enough space on the disk.\r\n");
  struct Case {
    const char* name;
    std::function<void()> report;
    std::string out, err;
    bool aborts;
  };
  const Case cases[] = {
      {"plain, on stdout", [] { fatalError("Error, couldn't find attached data header."); },
       "Error, couldn't find attached data header.\n", "", false},
      {"system error", [] { fatalSystemError("Error, couldn't unpack file to target path.", 112); }, "",
       "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)\n", false},
      {"no full stop", [] { fatalSystemError("Error, couldn't launch child", 112); }, "",
       "Error, couldn't launch child ([Error 112] There is not enough space on the disk.)\n", false},
      {"path", [] { fatalOpenForWriting(u"C:\\t\\\u00c4 b.dll"); }, "",
       "Error, failed to open 'C:\\t\\\u00c4 b.dll' for writing.\n", false},
      {"spec, then abort", [] { fatalExpandSpec(u"{NOPE}\\x"); }, "",
       "Error, couldn't runtime expand spec '{NOPE}\\x'.\n", true},
      // The same message with a percent sign in the path: it is text, not a format.
      {"percent in path", [] { fatalOpenForWriting(u"C:\\%s%ls%n"); }, "",
       "Error, failed to open 'C:\\%s%ls%n' for writing.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runIsolated([&] {
      c.report();
      return 0;
    });
    EXPECT_EQ(run.aborted, c.aborts);
    if (!c.aborts) {
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.exitCode, 2);
    }
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// A buffer of N units takes N - 1 characters and the NUL, never more.
TEST_F(OverflowGuard, ExactFitAcceptedOneMoreAborts) {
  enum class Write { append, unit, widen };
  struct Case {
    const char* name;
    size_t capacity;
    Write write;
    const char* text;      // copied (widened for Write::widen) into the buffer
    std::u16string added;  // appended, or its first unit
    bool aborts;
  };
  const Case cases[] = {
      {"copy and append fit exactly", 8, Write::append, "abc", u"defg", false},
      {"append one too many", 8, Write::append, "abc", u"defgh", true},
      {"unit that fits", 4, Write::unit, "ab", u"c", false},
      {"unit into a full buffer", 4, Write::unit, "abc", u"d", true},
      {"widened text that fits", 4, Write::widen, "abc", u"", false},
      {"widened text one too long", 4, Write::widen, "abcd", u"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runIsolated([&] {
      WCHAR buffer[16];
      std::u16string expected(c.text, c.text + strlen(c.text));
      if (c.write == Write::widen) widenText(buffer, c.capacity, c.text);
      else copyText(buffer, c.capacity, expected.c_str());
      if (c.write == Write::append) appendText(buffer, c.capacity, c.added.c_str());
      if (c.write == Write::unit) appendUnit(buffer, c.capacity, c.added[0]);
      return textEquals(buffer, (expected + c.added).c_str()) ? 0 : 1;
    });
    EXPECT_EQ(run.aborted, c.aborts);
    if (!c.aborts) {
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_EQ(run.out + run.err, "");  // the guard ends without a message
  }
}

}  // namespace
