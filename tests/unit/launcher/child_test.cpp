// The child's command line, its start, and the console control handler.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "../../../launcher/child.h"
#include "../../../core/buffers.h"
#include "../../../core/text.h"
#include "../launcher_test.h"

namespace {

class Quoting : public LauncherTest {};

std::u16string quoted(const std::u16string& argument) {
  commandLine[0] = 0;
  appendArgument(argument.c_str());
  return commandLine;
}

TEST_F(Quoting, TableOfArguments) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\data\\in.txt", u"C:\\data\\in.txt"},        // nothing to quote: as it is
      {u"two words", u"\"two words\""},
      {u"C:\\Program Files\\", u"\"C:\\Program Files\\\\\""},  // trailing backslash doubled
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},                         // 2n + 1 backslashes before a quote
      {u"a\tb", u"\"a\tb\""},
      {u"a\vb", u"\"a\vb\""},
      {u"a\nb", u"\"a\nb\""},
      {u"a\\\\b c", u"\"a\\\\b c\""},                        // backslashes not before a quote stay
      {u"", u"\"\""},                                        // kept, so the child sees it
      {u"*.txt", u"*.txt"},
  };
  for (const auto& [argument, expected] : cases) {
    SCOPED_TRACE(utf8(argument));
    EXPECT_EQ(quoted(argument), expected);
  }
}

// Quote, then split with the system's own rules: every argument comes back.
TEST_F(Quoting, RoundTripThroughTheSplitter) {
  const std::vector<std::vector<std::u16string>> lists = {
      {u"x", u"", u"y"},
      {u"", u""},
      {u"\\", u"\\\\", u"\\\"", u"a b\\", u"\"", u"\"\"", u"\\\\\\\" x"},
      {u"tab\there", u"vt\vhere", u"\u00fcnic\u00f6de \u6f22\u5b57", u"end\\\\"},
  };
  for (const auto& list : lists) {
    commandLine[0] = 0;
    appendArgument(u"C:\\apps\\launcher.exe");
    for (const auto& argument : list) {
      appendUnit(commandLine, commandLineCapacity, u' ');
      appendArgument(argument.c_str());
    }
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine, &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, (int)list.size() + 1);
    for (size_t i = 0; i < list.size(); i++) EXPECT_EQ(std::u16string(split[i + 1]), list[i]);
    LocalFree(split);
  }
}

class Launch : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    std::string root = freshDriveRoot();
    mkdir((root + "/C").c_str(), 0755);
    mkdir((root + "/C/t").c_str(), 0755);
    native::setModulePath(u"C:\\my apps\\launcher.exe");
    copyText(childExecutable, pathCapacity, u"C:\\t\\app.exe");
    writeFile(native::toPosixPath(u"C:\\t\\app.exe"), "MZ");
    native::clearRecords();
  }
};

TEST_F(Launch, CommandLineStartAndExitCode) {
  native::setCommandLine(u"app \"\" x \"two words\" C:\\dir\\");
  native::setChild(0xC0000005u, true, false);
  RunResult run = runIsolated([] {
    registerConsoleHandler();
    DWORD code = launchChild();
    const native::LaunchRecord& launch = native::launches().at(0);
    if (launch.applicationName != u"C:\\t\\app.exe") return 10;
    if (launch.commandLine != u"\"C:\\my apps\\launcher.exe\" \"\" x \"two words\" C:\\dir\\") return 11;
    if (!launch.inheritHandles || launch.creationFlags != NORMAL_PRIORITY_CLASS) return 12;
    if (!launch.environmentNull || !launch.currentDirectoryNull) return 13;
    if (launch.startupFlags != STARTF_USESTDHANDLES) return 14;
    if (launch.stdInput != GetStdHandle(STD_INPUT_HANDLE) || launch.stdOutput != GetStdHandle(STD_OUTPUT_HANDLE) ||
        launch.stdError != GetStdHandle(STD_ERROR_HANDLE)) return 15;
    if (native::openHandles() != 0) return 16;  // thread and process handles both closed
    return code == 0xC0000005u ? 0 : 17;
  });
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(Launch, UnreadableExitCodeGivesOne) {
  native::setCommandLine(u"app");
  native::setChild(7, false, false);
  registerConsoleHandler();
  EXPECT_EQ(launchChild(), 1u);
}

TEST_F(Launch, FailedStartReportsTheSystemError) {
  native::setCommandLine(u"app");
  native::failCreateProcess(ERROR_BAD_EXE_FORMAT);
  native::setSystemText(ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n");
  RunResult run = runIsolated([] {
    registerConsoleHandler();
    launchChild();
    return 0;
  });
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "Error, couldn't launch child ([Error 193] %1 is not a valid Win32 application.)\n");
}

// The rebuilt line may exceed the limit although the original line did not.
// The system counts the NUL within its 32,767 units: 32,766 characters fit.
TEST_F(Launch, CommandLineLimitAfterTheRebuild) {
  const std::u16string module = u"C:\\my apps\\launcher.exe";  // quoted: 25 units
  native::setModulePath(module);
  const size_t room = 32766 - (module.size() + 2) - 1;        // after argument 0 and one blank
  RunResult exact = runIsolated([&] {
    native::setCommandLine(u"a " + std::u16string(room, u'x'));
    registerConsoleHandler();
    launchChild();
    return native::launches().at(0).commandLine.size() == 32766 ? 0 : 1;
  });
  EXPECT_TRUE(exact.exited);
  EXPECT_EQ(exact.exitCode, 0);
  RunResult over = runIsolated([&] {
    native::setCommandLine(u"a " + std::u16string(room + 1, u'x'));
    registerConsoleHandler();
    launchChild();
    return 0;
  });
  EXPECT_TRUE(over.aborted);
}

// Without a child in the slot the handler waits for nothing and ends nothing.
TEST_F(Launch, ConsoleEventsWithoutARunningChild) {
  native::setCommandLine(u"app");
  native::setChild(5, true, false);
  RunResult run = runIsolated([] {
    registerConsoleHandler();
    if (launchChild() != 5) return 10;  // no event: the child's code
    if (consoleControlHandler(3) != FALSE || consoleControlHandler(4) != FALSE) return 11;  // not of the five
    if (consoleControlHandler(CTRL_C_EVENT) != FALSE) return 12;  // after the wait: the slot is empty
    return native::terminations() == 0 ? 0 : 13;
  });
  EXPECT_EQ(run.exitCode, 0);
}

// Natively a child that keeps running blocks an unbounded wait until it is
// terminated, while a bounded wait on it times out at once. After an event the
// main thread never returns the child's code: it waits for the default
// handling to end the process, which here is the end of the isolated run.
TEST_F(Launch, EveryConsoleEventOfTheFiveEndsTheChildAndLeavesTheEndToTheSystem) {
  native::setCommandLine(u"app");
  native::setChild(5, true, true);
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    RunResult run = runIsolated([&] {
      std::atomic<bool> returned{false};
      std::thread main = launchChildOnAThread(returned);
      while (native::launches().empty()) std::this_thread::yield();
      // Until the main thread has stored the handle, an event finds no child.
      while (native::terminations() == 0) {
        if (consoleControlHandler(event) != FALSE) return 10;  // the default handling always goes on
      }
      while (native::endlessSleeps() == 0 && !returned) std::this_thread::yield();
      main.detach();
      if (returned) return 11;
      if (native::terminations() != 1 || native::lastTerminationCode() != 0) return 12;
      return native::openHandles() == 0 ? 0 : 13;  // the handle is closed all the same
    });
    EXPECT_EQ(run.exitCode, 0);
  }
}

}  // namespace
