// The unpack window: made only when a start has checked or written files for
// a second, shown with the product's name, and gone only once the program's
// process exists. Its thread may make it before or after the program starts
// (the unpacking never waits for it), so only the order of its end is fixed.
#include <gtest/gtest.h>

#include "../../../launcher/main.h"
#include "../../../resources/constants_layout.h"
#include "../launcher_test.h"

namespace {

class UnpackWindow : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    freshDriveRoot();
    installConstants(u"C:\\target", u"Vantrel, LLC", u"Orvane Tessaline");
    // 8 chunks of 32 KiB to write, and a small file.
    installAttachedData(attachedBlock(
        compressFrame(fileStream({{u"app.exe", "MZ" + std::string(8 * 32768 - 2, 'p')}, {u"readme.txt", "hi"}}))));
    native::setModulePath(u"C:\\apps\\launcher.exe");
    native::setCommandLine(u"launcher");
    native::setChild(0, true, false);
    native::setTickCount(50000);
  }
};

// What a run's windows were, on its standard error.
std::string describeWindows() {
  std::string text;
  for (const native::WindowRecord& window : native::windowsCreated()) {
    text += utf8(window.title) + " shown=" + std::to_string(window.shown) + " destroyed=" +
            std::to_string(window.destroyed) + ";";
  }
  const native::LaunchRecord& launch = native::launches().at(0);
  return text + " destroyed before launch=" + std::to_string(launch.windowsDestroyed) +
         " foreground=" + std::to_string(native::foregroundAllowed().size()) +
         " threads tried=" + std::to_string(native::createThreadCalls());
}

TEST_F(UnpackWindow, AppearsOnlyAfterASecondOfWriting) {
  const std::string window = "Preparing Orvane Tessaline\u2026 shown=1 destroyed=1;";
  struct Case {
    const char* name;
    uint32_t options;
    ULONGLONG millisecondsPerWrite;
    bool warm;  // every file already in place
    DWORD threadError;
    std::string windows;
  };
  const std::string none = " destroyed before launch=0 foreground=0 threads tried=0";
  const Case cases[] = {
      {"slow first start", QUARLO_OPTION_UNPACK_WINDOW, 300, false, 0,
       window + " destroyed before launch=0 foreground=1 threads tried=1"},
      // Nine writes 100 ms apart: under a second from the first one.
      {"quick first start", QUARLO_OPTION_UNPACK_WINDOW, 100, false, 0, none},
      {"warm start", QUARLO_OPTION_UNPACK_WINDOW, 300, true, 0, none},
      {"not asked for", QUARLO_OPTION_ERROR_DIALOG, 300, false, 0, none},
      // The start goes on without a window, and asks once, not at every later write.
      {"no thread to be had", QUARLO_OPTION_UNPACK_WINDOW, 300, false, ERROR_NOT_ENOUGH_MEMORY,
       " destroyed before launch=0 foreground=0 threads tried=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    installOptions(c.options);
    if (c.warm) {
      RunResult first = runIsolated([] { return (int)launcherMain(); });
      ASSERT_EQ(first.exitCode, 0);
    }
    native::advanceTickOnWrite(c.millisecondsPerWrite);
    native::failCreateThread(c.threadError);
    RunResult run = runIsolated([] {
      DWORD code = launcherMain();
      native::joinThreads();  // the launcher does not wait for the window's end
      fputs(describeWindows().c_str(), stderr);
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, c.windows);
  }
}

// A warm start whose check of the files in place runs past a second shows
// the window too, its bar moving with the bytes checked; one that ends sooner
// has none.
TEST_F(UnpackWindow, AppearsOnASlowWarmStartToo) {
  const std::pair<ULONGLONG, bool> cases[] = {{300, true}, {100, false}};
  for (const auto& [millisecondsPerRead, shown] : cases) {
    SCOPED_TRACE(millisecondsPerRead);
    SetUp();
    installOptions(QUARLO_OPTION_UNPACK_WINDOW);
    ASSERT_EQ(runIsolated([] { return (int)launcherMain(); }).exitCode, 0);
    native::advanceTickOnRead(millisecondsPerRead);  // nine reads: 8 chunks and the small file
    RunResult run = runIsolated([] {
      DWORD code = launcherMain();
      native::joinThreads();
      fprintf(stderr, "%s writes=%d", describeWindows().c_str(), native::writeFileCalls());
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, shown ? "Preparing Orvane Tessaline\u2026 shown=1 destroyed=1; destroyed before launch=0 "
                               "foreground=1 threads tried=1 writes=0"
                             : " destroyed before launch=0 foreground=0 threads tried=0 writes=0");
  }
}

// Under Wine a paint and a write each take real time. Four repaints a second
// at most, whatever the pace of the stream: 300 writes 10 ms apart on the
// clock after the window appears give 3 s, so 12 repaints and the first paint.
TEST_F(UnpackWindow, RepaintsByTheClockNotByTheStream) {
  std::string stream = fileStream({{u"app.exe", "MZ" + std::string(400 * 32768 - 2, 'p')}});
  installStreamLength(stream.size());
  installAttachedData(attachedBlock(compressFrame(stream)));
  installOptions(QUARLO_OPTION_UNPACK_WINDOW);
  native::advanceTickOnWrite(10);
  native::setRealDurations(2000, 1000);
  RunResult run = runIsolated([] {
    DWORD code = launcherMain();
    native::joinThreads();
    std::vector<native::WindowRecord> windows = native::windowsCreated();
    fprintf(stderr, "windows=%zu paints=%d", windows.size(), windows.empty() ? -1 : windows[0].paints);
    return (int)code;
  });
  EXPECT_EQ(run.exitCode, 0);
  int paints = -1;
  size_t windows = 0;
  ASSERT_EQ(sscanf(run.err.c_str(), "windows=%zu paints=%d", &windows, &paints), 2) << run.err;
  EXPECT_EQ(windows, 1u);
  EXPECT_GE(paints, 1) << run.err;
  EXPECT_LE(paints, 14) << run.err;
}

// Sizes, font and icon follow the window's DPI: GetDpiForWindow's where the
// system has it, else the screen's; a move to a screen of another DPI takes
// the place the system suggests.
TEST_F(UnpackWindow, TakesItsSizesFromTheWindowsDpi) {
  struct Case {
    const char* name;
    int screenDpi, windowDpi;  // windowDpi 0: no GetDpiForWindow
    int changedTo;             // a WM_DPICHANGED to this DPI, 0 for none
    RECT place;
    LONG fontHeight;
    int iconSize;
  };
  const Case cases[] = {
      {"96", 96, 96, 0, {302, 329, 722, 439}, -12, 32},
      {"192", 192, 192, 0, {92, 274, 932, 494}, -24, 64},
      // Per-monitor: a window on a screen of 144 DPI where the system's is 96.
      {"window of 144 on a system of 96", 96, 144, 0, {197, 301, 827, 466}, -18, 48},
      {"no GetDpiForWindow: the screen's", 120, 0, 0, {249, 315, 774, 453}, -15, 40},
      {"moved to a screen of 144", 96, 96, 144, {100, 50, 730, 215}, -18, 48},
  };
  std::string stream = fileStream({{u"app.exe", "MZ" + std::string(400 * 32768 - 2, 'p')}});
  std::string block = attachedBlock(compressFrame(stream));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a first start each time
    installStreamLength(stream.size());
    installAttachedData(block);
    installOptions(QUARLO_OPTION_UNPACK_WINDOW);
    native::advanceTickOnWrite(10);
    native::setRealDurations(2000, 1000);
    RunResult run = runIsolated([&] {
      native::setDpi(c.screenDpi, c.windowDpi);
      if (c.changedTo != 0) native::changeWindowDpi(c.changedTo, RECT{100, 50, 730, 215});
      DWORD code = launcherMain();
      native::joinThreads();
      std::vector<native::WindowRecord> windows = native::windowsCreated();
      if (windows.size() != 1) return 100;
      const native::WindowRecord& w = windows[0];
      fprintf(stderr, "place=%d,%d,%d,%d font=%d icon=%d", (int)w.place.left, (int)w.place.top, (int)w.place.right,
              (int)w.place.bottom, (int)w.fontHeight, w.iconSize);
      return (int)code;
    });
    EXPECT_EQ(run.exitCode, 0) << run.err;
    char expected[128];
    snprintf(expected, sizeof expected, "place=%d,%d,%d,%d font=%d icon=%d", (int)c.place.left, (int)c.place.top,
             (int)c.place.right, (int)c.place.bottom, (int)c.fontHeight, c.iconSize);
    EXPECT_EQ(run.err, expected);
  }
}

}  // namespace
