// The module family: probe bytes, accepted answers and download compatibility, all
// indexed by model number (0 "Unknown", 1 to 6 the models A to F). The names are not
// kept here: a download run may replace one, so its caller hands them in (ModelNameList).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>

namespace identify {

inline constexpr std::uint8_t kModelCount = 7;
inline constexpr std::uint8_t kModelB = 2;
inline constexpr std::uint8_t kModelC = 3;
inline constexpr std::uint8_t kModelD = 4;
inline constexpr std::uint8_t kModelE = 5;
inline constexpr std::uint8_t kModelF = 6;

using ByteSet = std::bitset<256>;

// The byte sent to ask a module of the model to answer; 0 where the model has none
// (models 0 to 2).
extern const std::array<std::uint8_t, kModelCount> ProbeByteTable;
// The answers that identify a module of the model (models 3 to 6; empty elsewhere).
extern const std::array<ByteSet, kModelCount> ResponseSet;
// The firmware version numbers (10 * major + minor, modulo 256) an image for the model
// may be downloaded to.
extern const std::array<ByteSet, kModelCount> DownloadCompat;

// Lookups that are safe for any model number: a model outside the table has no probe
// byte, accepts no answer and is compatible with no version.
std::uint8_t ProbeByte(std::uint8_t model);
bool InResponseSet(std::uint8_t model, std::uint8_t answer);
bool InDownloadCompat(std::uint8_t model, std::uint32_t version);

// The names of the models 0 .. 6, in model order.
using ModelNameList = std::array<std::string, kModelCount>;
// The name entry of a model, to read or to replace. A model outside the table (an image
// made for a model above 6, which acceptance refuses) has no entry of its own: it is an
// unknown model and gets model 0's, "Unknown".
std::string& ModelName(ModelNameList& names, std::uint8_t model);
const std::string& ModelName(const ModelNameList& names, std::uint8_t model);

}  // namespace identify
