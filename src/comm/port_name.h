// The one rule for COM port names, shared by every parser of the tool and its programs:
// "COM" in any case, then a number without a leading zero. The tool's /Com# switch
// takes COM1 to COM99; the station, its ranges, qvports, qvsim and the ports folder take
// COM1 to COM999, the longest name (six characters) the serial port class opens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace comm {

inline constexpr int kLastComNumber = 999;
inline constexpr int kLastSwitchComNumber = 99;  // /Com#
inline constexpr std::size_t kComNameMaxLength = 6;

// The number of a COM name from COM1 to COM`last`; 0 for a text that is no COM name,
// has a leading zero or a number beyond `last`.
int ComNumber(std::string_view name, int last = kLastComNumber);
// "COM" and the number.
std::string ComName(int number);
// "COM1 to COM999": the range, as a refusal names it.
std::string ComNameRange(int last = kLastComNumber);

// Port names and entry files are compared without regard to case (ASCII letters) and
// read without their surrounding blanks.
std::string Lower(std::string text);
std::string Trim(std::string_view text);

}  // namespace comm
