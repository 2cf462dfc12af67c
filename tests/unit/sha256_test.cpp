// SHA-256 against the published test vectors, including inputs that end at and across
// a block's padding boundary, and data given in pieces.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const std::string& text) {
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the length fits the last block, or needs one more.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(Hex(c.input), c.digest);
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  const std::string text(19392, 'q');
  Sha256 sha;
  for (std::size_t at = 0; at < text.size(); at += 7) {
    const std::size_t n = std::min<std::size_t>(7, text.size() - at);
    sha.Update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, n);
  }
  const auto digest = sha.Final();
  std::string hex;
  for (const std::uint8_t b : digest) {
    static const char kHex[] = "0123456789abcdef";
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  EXPECT_EQ(hex, Hex(text));
}

}  // namespace
