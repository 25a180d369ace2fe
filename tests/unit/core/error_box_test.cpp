// A fatal line in a message box when its stream reaches nobody: which runs
// show it, what it holds, and that it never waits for ever.
#include <gtest/gtest.h>

#include "../../../core/fatal.h"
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

TEST_F(ErrorBox, HoldsTheLineTheProductsNameAndIcon) {
  // The reports below use different streams, fatalError standard output and the path and spec ones
  // standard error, so both are taken away to get a box in every case.
  native::setStandardHandle(STD_OUTPUT_HANDLE, StandardHandle::null);
  native::setStandardHandle(STD_ERROR_HANDLE, StandardHandle::null);
  // The text ends in a line end, as system messages do; the expected line below has it cut off
  // before the closing bracket.
  native::setSystemText(112, "There is not enough space on the disk.\r\n");
  struct Case {
    const char* name;
    std::function<void()> report;
    std::u16string line;
    bool aborts;
  };
  const Case cases[] = {
      {"plain", [] { fatalError("Error, couldn't decode attached data."); },
       u"Error, couldn't decode attached data.", false},
      {"system error", [] { fatalSystemError("Error, couldn't unpack file to target path.", 112); },
       u"Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the disk.)", false},
      // The box holds the path's own characters, which the stream's code page may lack.
      {"path", [] { fatalOpenForWriting(u"C:\\t\\\u6f22\u5b57 \u0101.dll"); },
       u"Error, failed to open 'C:\\t\\\u6f22\u5b57 \u0101.dll' for writing.", false},
      {"spec, then the abort", [] { fatalExpandSpec(u"{NOPE}\\x"); },
       u"Error, couldn't runtime expand spec '{NOPE}\\x'.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = runIsolated([&] {
      c.report();
      return 0;
    });
    EXPECT_EQ(run.aborted, c.aborts);
    // A report that aborts has no exit code to compare.
    if (!c.aborts) EXPECT_EQ(run.exitCode, 2);
    // Stops here if there is no box, since boxes[0] below would then read past the end.
    ASSERT_EQ(run.boxes.size(), 1u);
    const native::MessageBoxRecord& box = run.boxes[0];
    EXPECT_EQ(utf8(box.text), utf8(c.line));
    EXPECT_EQ(utf8(box.title), "Orvane Tessaline");
    EXPECT_TRUE(box.resourceIcon);
    EXPECT_NE(box.style & MB_SETFOREGROUND, 0u);
  }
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
