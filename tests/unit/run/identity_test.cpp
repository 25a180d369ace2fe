// Run identity values: {PID}, {TIME}, {TIME_US}, {RANDOM}.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "../../../core/buffers.h"
#include "../../../run/environment.h"
#include "../../../run/expand.h"
#include "../../../run/identity.h"
#include "../launcher_test.h"

namespace {

// Covers the random name from seed to text, the time texts, and the tokens that use them.
// Lower-level functions are tested with fixed inputs, while the token tests go through expandSpec
// and the environment. A random or time token first looks for its variable; if that is unset or
// empty, a fresh value is made and stored there, so later expansions agree. The token tests
// therefore set or remove the variables before expanding.
class RandomName : public LauncherTest {};
class TimeValues : public LauncherTest {};
class IdentityTokens : public LauncherTest {};

std::u16string environmentValue(const char* name) {
  WCHAR* value = getEnvironmentValue(name);
  // The marker keeps a missing variable apart from a real value in comparisons; an empty one reads
  // as missing too.
  return value == NULL ? u"<none>" : std::u16string(value);
}

std::u16string expand(const std::u16string& spec) {
  WCHAR output[pathCapacity];
  EXPECT_TRUE(expandSpec(output, spec.c_str(), pathCapacity));
  return output;
}

TEST_F(RandomName, KnownSeedGivesKnownBytesAndName) {
  unsigned char bytes[8];
  drawRandomBytes(1, bytes);
  // Each byte is the low byte of one xorshift32 step: seed 1 gives 0x42021 and then 0x4080601,
  // hence 0x21 and 0x01.
  const unsigned char expected[8] = {0x21, 0x01, 0xC5, 0x4F, 0xD1, 0xD0, 0x1A, 0xB2};
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), std::vector<unsigned char>(expected, expected + 8));
  WCHAR name[12];
  encodeRandomName(bytes, name);
  // Six bits make a letter, highest bits first: 0x21 0x01 0xC5 splits into 8, 16, 7 and 5, which
  // are I, Q, H and F. Eight bytes give 11 letters, and the NUL fills the twelfth unit.
  EXPECT_EQ(std::u16string(name), u"IQHFT9HQGrI");
}

TEST_F(RandomName, SeedMixFoldsHalvesAndAvoidsZero) {
  // Each 64-bit value is folded by XOR of its upper and lower 32 bits, so the expected seed is
  // 0x37.
  EXPECT_EQ(mixRandomSeed(0x0000000100000002ull, 4, 0x0000001000000020ull), 0x1u ^ 0x2u ^ 4u ^ 0x10u ^ 0x20u);
  // A mix of 0 would stay 0 for ever under xorshift32: seed 1 is used instead.
  EXPECT_EQ(mixRandomSeed(0x12345678ull, 0x12345678u, 0), 1u);
  // Equal values cancel out whatever their halves hold.
  EXPECT_EQ(mixRandomSeed(0xAAAA0000BBBBull, 0, 0xAAAA0000BBBBull), 1u);
}

TEST_F(RandomName, FreshNamesUseTheAlphabetOnly) {
  native::setPerformanceCounter(987654321);
  WCHAR name[12];
  generateRandomName(name);
  std::u16string text = name;
  ASSERT_EQ(text.size(), 11u);
  for (char16_t c : text) {
    EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                c == u'_');
  }
  // The last character carries 4 bits and two 0 bits: only every fourth letter.
  EXPECT_EQ(std::u16string(u"AEIMQUYcgkosw048").find(text[10]) != std::u16string::npos, true);
}

TEST_F(TimeValues, TextsOfTheFileTimeCount) {
  WCHAR text[32];
  formatStartTime(133500000001234567ull, text);
  EXPECT_EQ(std::u16string(text), u"133500000001234567");
  // The count is in units of 100 ns, so its last seven digits are the part of a second. Dropping
  // the final digit of 1234567 leaves 123456 microseconds; 0004567 keeps its leading zeros and
  // gives 000456.
  formatMicroseconds(133500000001234567ull, text);
  EXPECT_EQ(std::u16string(text), u"123456");
  formatMicroseconds(133500000000004567ull, text);
  EXPECT_EQ(std::u16string(text), u"000456");
}

TEST_F(IdentityTokens, FreshValuesAreExportedAndReused) {
  freshDriveRoot();
  installConstants(u"x");
  native::setSystemTime(133500000001234567ull);
  // A value already in the environment would be reused, so all three must go before fresh ones can
  // be tested.
  unsetEnvironmentValue("QUARLO_ONEFILE_RANDOM");
  unsetEnvironmentValue("QUARLO_ONEFILE_START");
  unsetEnvironmentValue("QUARLO_ONEFILE_TIME_US");
  std::u16string twice = expand(u"{RANDOM}\\{RANDOM}");
  // Two names of 11 and the backslash make 23; the second name starts at index 12.
  ASSERT_EQ(twice.size(), 23u);
  EXPECT_EQ(twice.substr(0, 11), twice.substr(12));
  EXPECT_EQ(environmentValue("QUARLO_ONEFILE_RANDOM"), twice.substr(0, 11));

  EXPECT_EQ(expand(u"{TIME}-{TIME_US}"), u"133500000001234567-123456");
  EXPECT_EQ(environmentValue("QUARLO_ONEFILE_START"), u"133500000001234567");
  EXPECT_EQ(environmentValue("QUARLO_ONEFILE_TIME_US"), u"123456");
  native::setSystemTime(133600000009999999ull);  // the clock moves on, the values stay
  EXPECT_EQ(expand(u"{TIME}-{TIME_US}"), u"133500000001234567-123456");
}

TEST_F(IdentityTokens, FoundValuesAreUsedUnchanged) {
  freshDriveRoot();
  installConstants(u"x");
  // None of these could be generated, so getting them back shows that found values are not
  // checked.
  setEnvironmentValue("QUARLO_ONEFILE_RANDOM", u"a:b/c");
  setEnvironmentValue("QUARLO_ONEFILE_START", u"not a time");
  setEnvironmentValue("QUARLO_ONEFILE_TIME_US", u"7");
  EXPECT_EQ(expand(u"{RANDOM}|{TIME}|{TIME_US}"), u"a:b/c|not a time|7");
  // An empty variable counts as unset: a fresh value replaces it.
  setEnvironmentValue("QUARLO_ONEFILE_RANDOM", u"");
  std::u16string fresh = expand(u"{RANDOM}");
  EXPECT_EQ(fresh.size(), 11u);
  EXPECT_EQ(environmentValue("QUARLO_ONEFILE_RANDOM"), fresh);
}

TEST_F(IdentityTokens, ProcessIdFromVariableOrProcess) {
  freshDriveRoot();
  installConstants(u"x");
  native::setProcessId(321);
  unsetEnvironmentValue("QUARLO_ONEFILE_PARENT");
  EXPECT_EQ(expand(u"{PID}"), u"321");
  EXPECT_EQ(environmentValue("QUARLO_ONEFILE_PARENT"), u"<none>");  // not exported
  setEnvironmentValue("QUARLO_ONEFILE_PARENT", u"4711");
  EXPECT_EQ(expand(u"{pid}"), u"4711");
  // Unlike the time and random variables, this one must be a number: 12a ends the process instead
  // of being passed through.
  RunResult bad = runIsolated([] {
    setEnvironmentValue("QUARLO_ONEFILE_PARENT", u"12a");
    WCHAR output[64];
    expandSpec(output, u"{PID}", 64);
    return 0;
  });
  EXPECT_TRUE(bad.aborted);
  EXPECT_EQ(bad.err, "");  // no expand-spec message: this is not a false result
}

// Runs inside abort, while the environment can still be read. It prints the variable's length, 0
// if missing, and leaves with 7 so that the test can recognise this way out.
void reportRandomOnAbort(int) {
  WCHAR* value = getEnvironmentValue("QUARLO_ONEFILE_RANDOM");
  fprintf(stderr, "%zu", value == NULL ? 0 : std::u16string(value).size());
  _exit(7);
}

TEST_F(IdentityTokens, FreshValueIsExportedBeforeItOverflows) {
  freshDriveRoot();
  RunResult run = runIsolated([] {
    unsetEnvironmentValue("QUARLO_ONEFILE_RANDOM");
    signal(SIGABRT, reportRandomOnAbort);
    // Eight units can't hold 11 letters and a NUL. The variable must be set before the copy is
    // tried, or the handler would print 0.
    WCHAR output[8];
    expandSpec(output, u"{RANDOM}", 8);
    return 0;
  });
  EXPECT_EQ(run.exitCode, 7);  // ended through abort
  EXPECT_EQ(run.err, "11");    // with the variable already set
}

}  // namespace
