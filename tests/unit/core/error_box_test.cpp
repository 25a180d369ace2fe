// A fatal line in a message box when its stream reaches nobody: which runs
// show it, what it holds, and that it never waits for ever.
#include <gtest/gtest.h>

#include "../../../core/buffers.h"
#include "../../../core/fatal.h"
#include "../../../core/text.h"
#include "../../../resources/constants_layout.h"
#include "../launcher_test.h"

namespace {

using native::StandardHandle;
using native::WindowStation;

// Runs each fatal report in an isolated run and judges it by what that run hands back: its exit
// code or abort, its stream text and the record of its message boxes. A test first sets the
// standard handles, the window station and the options in its own process, and the isolated run
// then starts from those settings. The fixture turns the dialog option on and installs a product
// name, so a test has only to take away a stream to get a box.
class ErrorBox : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    installConstants(u"C:\\t", u"Vantrel, LLC", u"Orvane Tessaline");
    installOptions(QUARLO_OPTION_ERROR_DIALOG);
  }
};

// The 0 after the report is reached only if the report returns, so the exit code of 2 the tests
// expect proves that it ended the run.
RunResult openFailure() {
  return runIsolated([] {
    fatalOpenForWriting(u"C:\\t\\app.exe");
    return 0;
  });
}

TEST_F(ErrorBox, ShownOnlyWhenTheStreamReachesNobodyOnAVisibleDesktop) {
  struct Case {
    const char* name;
    StandardHandle standardError;
    WindowStation station;
    uint32_t options;
    bool shown;
  };
  // Each row without a box differs from the first row in one condition alone, the handle, the
  // station or the options, so a failing row names the condition that was ignored.
  const Case cases[] = {
      {"no handle", StandardHandle::null, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, true},
      {"invalid handle", StandardHandle::invalid, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, true},
      {"unknown type", StandardHandle::unknownType, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, true},
      {"pipe", StandardHandle::pipe, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, false},
      {"console", StandardHandle::console, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, false},
      {"file", StandardHandle::file, WindowStation::visible, QUARLO_OPTION_ERROR_DIALOG, false},
      // A service's or a scheduled task's window station: nobody would close it.
      {"hidden station", StandardHandle::null, WindowStation::hidden, QUARLO_OPTION_ERROR_DIALOG, false},
      {"station unknown", StandardHandle::null, WindowStation::queryFails, QUARLO_OPTION_ERROR_DIALOG, false},
      // --no-error-dialog, a console launcher, and every launcher image before packing.
      {"option off", StandardHandle::null, WindowStation::visible, 0, false},
      {"other option only", StandardHandle::null, WindowStation::visible, QUARLO_OPTION_UNPACK_WINDOW, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    native::setStandardHandle(STD_ERROR_HANDLE, c.standardError);
    native::setWindowStation(c.station);
    installOptions(c.options);
    RunResult run = openFailure();
    EXPECT_EQ(run.exitCode, 2);
    // The line is expected in the stream in all rows, with a box or without: the box adds to it
    // and never replaces it.
    EXPECT_EQ(run.err, "Error, failed to open 'C:\\t\\app.exe' for writing.\n");
    EXPECT_EQ(run.boxes.size(), c.shown ? 1u : 0u);
  }
}

// Each report looks at the stream its own line goes to.
TEST_F(ErrorBox, FollowsTheStreamOfTheMessage) {
  struct Case {
    const char* name;
    StandardHandle standardOutput, standardError;
    bool shown;
  };
  // fatalError writes to standard output, so the lost standard error in the second row must not
  // bring up a box.
  const Case cases[] = {
      {"stdout missing", StandardHandle::null, StandardHandle::pipe, true},
      {"stderr missing", StandardHandle::pipe, StandardHandle::null, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    native::setStandardHandle(STD_OUTPUT_HANDLE, c.standardOutput);
    native::setStandardHandle(STD_ERROR_HANDLE, c.standardError);
    RunResult run = runIsolated([] {
      fatalError("Error, couldn't find attached data header.");
      return 0;
    });
    EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.boxes.size(), c.shown ? 1u : 0u);
  }
}

// Above the exact line, what happened and what the user can do, in plain words.
TEST_F(ErrorBox, SaysWhatHappenedAndWhatToDoAboveTheLine) {
  native::setStandardHandle(STD_OUTPUT_HANDLE, StandardHandle::null);
  native::setStandardHandle(STD_ERROR_HANDLE, StandardHandle::null);
  native::setSystemText(112, "There is not enough space on the disk.\r\n");
  native::setSystemText(5, "Access is denied.\r\n");
  const std::u16string damaged =
      u"Orvane Tessaline could not start: its file is damaged or incomplete. Download or copy it again, then start "
      u"the new copy.\n\n";
  const std::u16string notWritten =
      u"Orvane Tessaline could not start: its files could not be written to C:\\Users\\me\\Orvane. Free some disk "
      u"space or check that the folder may be written, then start it again.\n\n";
  struct Case {
    const char* name;
    std::function<void()> report;
    std::u16string text;
    bool aborts;
  };
  const Case cases[] = {
      {"header", [] { fatalError("Error, couldn't find attached data header."); },
       damaged + u"Error, couldn't find attached data header.", false},
      {"decode", [] { fatalError("Error, couldn't decode attached data."); },
       damaged + u"Error, couldn't decode attached data.", false},
      {"memory", [] { fatalError("Error, couldn't allocate memory."); },
       u"Orvane Tessaline could not start: there was not enough memory. Close some other programs, then start it "
       u"again.\n\nError, couldn't allocate memory.",
       false},
      {"signal handler", [] { fatalError("Error, failed to register signal handler."); },
       u"Orvane Tessaline could not start: Windows refused it a setting that every program gets. Start it again; if "
       u"that fails too, restart the computer.\n\nError, failed to register signal handler.",
       false},
      {"system error", [] { fatalSystemError("Error, couldn't unpack file to target path.", 112); },
       notWritten + u"Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)",
       false},
      // The box holds the path's own characters, which the stream's code page may lack.
      {"path", [] { fatalOpenForWriting(u"C:\\Users\\me\\Orvane\\\u6f22\u5b57 \u0101.dll"); },
       notWritten + u"Error, failed to open 'C:\\Users\\me\\Orvane\\\u6f22\u5b57 \u0101.dll' for writing.", false},
      {"launch", [] { fatalSystemError("Error, couldn't launch child", 5); },
       u"Orvane Tessaline could not start: Windows refused to start the program it had unpacked. Check that security "
       u"software on this computer allows it, then start it again.\n\nError, couldn't launch child ([Error 5] "
       u"Access is denied.)",
       false},
      {"spec, then the abort", [] { fatalExpandSpec(u"{NOPE}\\x"); },
       u"Orvane Tessaline could not start: the folder for its files could not be found on this computer. Tell the "
       u"program's maker what the line below says.\n\nError, couldn't runtime expand spec '{NOPE}\\x'.",
       true},
      {"a message of no table", [] { fatalError("Error, something new."); },
       u"Orvane Tessaline could not start: something went wrong. Start it again; if that fails too, tell the "
       u"program's maker.\n\nError, something new.",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runIsolated([&] {
      copyText(targetDirectory, pathCapacity, u"C:\\Users\\me\\Orvane");
      c.report();
      return 0;
    });
    EXPECT_EQ(run.aborted, c.aborts);
    if (!c.aborts) EXPECT_EQ(run.exitCode, 2);
    ASSERT_EQ(run.boxes.size(), 1u);
    const native::MessageBoxRecord& box = run.boxes[0];
    EXPECT_EQ(utf8(box.text), utf8(c.text));
    EXPECT_EQ(utf8(box.title), "Orvane Tessaline");
    EXPECT_TRUE(box.resourceIcon);
    EXPECT_NE(box.style & MB_SETFOREGROUND, 0u);
  }
}

// The box's line is the stream's, whatever its length: a system text longer
// than the box holds is cut in the box only.
TEST_F(ErrorBox, TheStreamKeepsALongSystemTextWhole) {
  native::setStandardHandle(STD_ERROR_HANDLE, StandardHandle::null);
  std::string longText(20000, 'x');
  native::setSystemText(112, longText + "\r\n");
  RunResult run = runIsolated([] {
    fatalSystemError("Error, couldn't unpack file to target path.", 112);
    return 0;
  });
  EXPECT_EQ(run.err, "Error, couldn't unpack file to target path. ([Error 112] " + longText + ")\n");
  ASSERT_EQ(run.boxes.size(), 1u);
  std::string text = utf8(run.boxes[0].text);
  EXPECT_NE(text.find("\n\nError, couldn't unpack file to target path. ([Error 112] xxx"), std::string::npos);
  EXPECT_LT(text.size(), run.err.size());
}

TEST_F(ErrorBox, WithoutAProductNameItSaysTheProgram) {
  installConstants(u"C:\\t", u"", u"");
  native::setStandardHandle(STD_OUTPUT_HANDLE, StandardHandle::null);
  RunResult run = runIsolated([] {
    fatalError("Error, couldn't allocate memory.");
    return 0;
  });
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(utf8(run.boxes[0].text).rfind("The program could not start: there was not enough memory.", 0), 0u);
}

TEST_F(ErrorBox, WithoutAProductNameTheTitleIsQuarlo) {
  installConstants(u"C:\\t", u"Vantrel, LLC", u"");
  native::setStandardHandle(STD_ERROR_HANDLE, StandardHandle::null);
  RunResult run = openFailure();
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(utf8(run.boxes[0].title), "Quarlo");
}

// Nobody at the screen: the box closes itself after two minutes and the run
// ends as it would have, with its code.
TEST_F(ErrorBox, ClosesItselfAfterTwoMinutes) {
  native::setStandardHandle(STD_ERROR_HANDLE, StandardHandle::null);
  native::setBoxAnswered(false);
  RunResult run = openFailure();
  EXPECT_EQ(run.exitCode, 2);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_TRUE(run.boxes[0].closedByTimer);
  // 2 minutes of 60 seconds of 1000 ms make 120000.
  EXPECT_EQ(run.boxes[0].openMilliseconds, 120000u);
}

}  // namespace
