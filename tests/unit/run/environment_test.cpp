// Environment operations by narrow name, and the launcher path.
#include <gtest/gtest.h>

#include "../../../run/environment.h"
#include "../launcher_test.h"

namespace {

// Sets, reads and removes variables by narrow name, then checks how the launcher's own path is
// built and kept. Calls that should abort run through runIsolated, so the test can look at how
// they ended. The path tests set the module path and aliases before the first getLauncherPath
// call, because its result is kept for later calls.
class Environment : public LauncherTest {};
class LauncherPath : public LauncherTest {};

TEST_F(Environment, SetReadRemoveAndEmptyCountsAsUnset) {
  setEnvironmentValue("QUARLO_TEST_VALUE", u"v\u00e4lue");
  WCHAR* value = getEnvironmentValue("QUARLO_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value), u"v\u00e4lue");
  setEnvironmentValue("QUARLO_TEST_VALUE", u"");
  EXPECT_EQ(getEnvironmentValue("QUARLO_TEST_VALUE"), nullptr);
  setEnvironmentValue("QUARLO_TEST_VALUE", u"x");
  unsetEnvironmentValue("QUARLO_TEST_VALUE");
  EXPECT_EQ(getEnvironmentValue("QUARLO_TEST_VALUE"), nullptr);
  // A value of the largest size a variable can hold is read whole.
  std::u16string longest(32767, u'z');
  setEnvironmentValue("QUARLO_TEST_VALUE", longest.c_str());
  value = getEnvironmentValue("QUARLO_TEST_VALUE");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::u16string(value).size(), 32767u);
}

TEST_F(Environment, NamesUpTo39Characters) {
  const std::string fits(39, 'N');
  RunResult ok = runIsolated([&] {
    setEnvironmentValue(fits.c_str(), u"1");
    return getEnvironmentValue(fits.c_str()) != NULL ? 0 : 1;
  });
  EXPECT_EQ(ok.exitCode, 0);
  const std::string tooLong(40, 'N');
  // Set, remove and read each get a run of their own, since the first abort would hide the other
  // two.
  for (int operation = 0; operation < 3; operation++) {
    SCOPED_TRACE(operation);
    RunResult run = runIsolated([&] {
      if (operation == 0) setEnvironmentValue(tooLong.c_str(), u"1");
      if (operation == 1) unsetEnvironmentValue(tooLong.c_str());
      if (operation == 2) getEnvironmentValue(tooLong.c_str());
      return 0;
    });
    EXPECT_TRUE(run.aborted);
  }
}

TEST_F(LauncherPath, DirectoryInShortFormComputedOnce) {
  freshDriveRoot();
  native::setModulePath(u"C:\\Program Files\\Tools\\my app.exe");
  native::setShortPathAlias(u"C:\\Program Files", u"C:\\PROGRA~1");
  // Records are cleared last, so the counts below belong to getLauncherPath alone.
  native::clearRecords();
  EXPECT_EQ(std::u16string(getLauncherPath()), u"C:\\PROGRA~1\\Tools\\my app.exe");  // file name stays long
  int moduleCalls = native::moduleFileNameCalls(), shortCalls = native::shortPathCalls();
  EXPECT_EQ(moduleCalls, 1);
  EXPECT_EQ(shortCalls, 2);  // size, then the short form
  // With a new module path in place, the old result and unchanged counts prove that nothing was
  // asked again.
  native::setModulePath(u"C:\\elsewhere\\other.exe");
  EXPECT_EQ(std::u16string(getLauncherPath()), u"C:\\PROGRA~1\\Tools\\my app.exe");
  EXPECT_EQ(native::moduleFileNameCalls(), moduleCalls);
  EXPECT_EQ(native::shortPathCalls(), shortCalls);
}

TEST_F(LauncherPath, LongFormWhenTheShortFormIsNotGiven) {
  freshDriveRoot();
  native::setModulePath(u"C:\\Program Files\\Tools\\app.exe");
  native::setShortPathAlias(u"C:\\Program Files", u"C:\\PROGRA~1");
  native::failShortPathSecondCall(true);  // the directory changed between the two calls
  // The size query succeeds but the second call returns 0, so the directory falls back to its long
  // form rather than failing the whole path.
  EXPECT_EQ(std::u16string(getLauncherPath()), u"C:\\Program Files\\Tools\\app.exe");
}

}  // namespace
