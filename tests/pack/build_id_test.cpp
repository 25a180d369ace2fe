// The build id: its encoding of the stream's SHA-256, that it names the
// decoded stream and not the frame, and its place in the template.
#include <gtest/gtest.h>

#include <string>

#include "../unit/attached_data.h"  // frames written by the tests' own hand
#include "stream/build_id.h"
#include "settings/spec_check.h"

namespace {

std::string idOfBytes(const std::string& bytes) {
  Sha256 hash;
  startSha256(hash);
  addSha256(hash, bytes.data(), bytes.size());
  return buildIdOf(hash);
}

std::string idOfFrames(const std::string& frames) {
  return buildIdOfFrames((const unsigned char*)frames.data(), frames.size());
}

// Known answers: RFC 4648 base32 of SHA-256, lower case, the first 10 characters.
TEST(BuildId, Base32OfTheStreamDigest) {
  EXPECT_EQ(idOfBytes(""), "4oymiquy7q");
  EXPECT_EQ(idOfBytes("abc"), "xj4bnp4pah");
}

TEST(BuildId, NamesTheDecodedStreamWhateverTheFrame) {
  std::string stream = fileStream({{u"app.exe", "MZ program"}, {u"lib\\a.dll", std::string(70000, 'a')}});
  std::string id = idOfBytes(stream);
  EXPECT_EQ(idOfFrames(compressFrame(stream, 20, 3)), id);
  EXPECT_EQ(idOfFrames(compressFrame(stream, 17, 19, true)), id);
  // The stream split over two frames, as a launcher reads it on into the next.
  std::string split = compressFrame(stream.substr(0, 1000)) + compressFrame(stream.substr(1000));
  EXPECT_EQ(idOfFrames(split), id);
  // Padding after the frame is not part of the stream.
  EXPECT_EQ(idOfFrames(compressFrame(stream) + std::string(5, '\0')), id);
  // One byte of content more is another build.
  std::string other = fileStream({{u"app.exe", "MZ program!"}, {u"lib\\a.dll", std::string(70000, 'a')}});
  EXPECT_NE(idOfFrames(compressFrame(other)), id);
}

TEST(BuildId, PlacedWhereTheLauncherWouldReadTheToken) {
  const std::string id = "abcdefgh23";
  struct Case {
    std::u16string spec, placed;
  };
  const Case cases[] = {
      {u"{CACHE_DIR}\\V\\P\\1.0.0.0-{BUILD_ID}", u"{CACHE_DIR}\\V\\P\\1.0.0.0-abcdefgh23"},
      {u"{HOME}\\{build_Id}\\{BUILD_ID}x", u"{HOME}\\abcdefgh23\\abcdefgh23x"},
      {u"{CACHE_DIR}\\{A{BUILD_ID}", u"{CACHE_DIR}\\{Aabcdefgh23"},  // "{" opens the token again
      {u"{CACHE_DIR}\\BUILD_ID}\\{BUILD_ID", u"{CACHE_DIR}\\BUILD_ID}\\{BUILD_ID"},  // no token: left as text
      {u"{CACHE_DIR}\\{BUILD_IDS}", u"{CACHE_DIR}\\{BUILD_IDS}"},
  };
  for (const Case& test : cases) EXPECT_EQ(placeBuildId(test.spec, id), test.placed);
  // The checks before the pack give the token a build id's length.
  EXPECT_EQ(std::u16string(typicalBuildId).size(), buildIdLength);
  SpecValues values;
  EXPECT_EQ(typicalExpansion(u"{HOME}\\{BUILD_ID}", values).size(), typicalExpansion(u"{HOME}\\", values).size() + 10);
}

}  // namespace
