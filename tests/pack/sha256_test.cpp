// SHA-256 against the known answers of FIPS 180-4's examples and NIST's
// byte-oriented vectors, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sha256.h"

namespace {

std::string digestInPieces(const std::string& message, size_t piece) {
  Sha256 hash;
  startSha256(hash);
  for (size_t at = 0; at < message.size(); at += piece) {
    addSha256(hash, message.data() + at, std::min(piece, message.size() - at));
  }
  return finishSha256(hash);
}

struct KnownAnswer {
  std::string message;
  const char* digest;
};

// Both rounds, the processor's and the portable ones, where the processor has SHA instructions.
std::vector<bool> roundKinds() {
  return sha256ExtensionsInUse() ? std::vector<bool>{true, false} : std::vector<bool>{false};
}

TEST(Sha256, KnownAnswers) {
  const KnownAnswer answers[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55 and 64 bytes: the padding edges.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (bool extensions : roundKinds()) {
    allowSha256Extensions(extensions);
    for (const KnownAnswer& answer : answers) {
      for (size_t piece : {(size_t)1, (size_t)7, (size_t)63, (size_t)64, (size_t)65, (size_t)1000000}) {
        EXPECT_EQ(digestInPieces(answer.message, piece), answer.digest)
            << "length " << answer.message.size() << " in pieces of " << piece
            << (extensions ? ", SHA instructions" : "");
      }
    }
  }
  allowSha256Extensions(true);
}

// Every length up to a few blocks, of bytes that are not all alike: the two rounds agree.
TEST(Sha256, ProcessorRoundsAgreeWithThePortableOnes) {
  if (!sha256ExtensionsInUse()) GTEST_SKIP() << "no SHA instructions on this processor";
  std::string message;
  for (int i = 0; i < 1000; i++) message.push_back((char)(i * 131 + (i >> 3)));
  for (size_t length = 0; length <= message.size(); length += 13) {
    std::string part = message.substr(0, length);
    allowSha256Extensions(false);
    std::string portable = digestInPieces(part, 1000);
    allowSha256Extensions(true);
    EXPECT_EQ(digestInPieces(part, 1000), portable) << "length " << length;
  }
}

}  // namespace
