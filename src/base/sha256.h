// SHA-256, for the digest a station's record carries of the image it downloaded: the
// CRC-16 tells a damaged image, the digest tells which image it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* data, std::size_t size);
  // The digest; the object takes no more data after this.
  std::array<std::uint8_t, 32> Final();

 private:
  void Block(const std::uint8_t* block);
  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // in bytes
};

// The digest of `size` bytes as 64 lower-case hex digits.
std::string Sha256Hex(const std::uint8_t* data, std::size_t size);
