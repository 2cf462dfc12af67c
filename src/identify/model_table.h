// The module family: probe bytes, accepted answers and download compatibility.
#pragma once

#include <bitset>
#include <cstdint>

namespace identify {

std::uint8_t ProbeByte(std::uint8_t model);            // models 3-6
bool InResponseSet(std::uint8_t model, std::uint8_t answer);  // models 3-6
bool InDownloadCompat(std::uint8_t model, std::uint32_t version);  // modulo 256

}  // namespace identify
