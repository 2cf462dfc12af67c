#include "comm/port_name.h"

#include <cctype>

namespace comm {
namespace {

constexpr std::size_t Digits(int n) { return n < 10 ? 1 : 1 + Digits(n / 10); }
static_assert(3 + Digits(kLastComNumber) == kComNameMaxLength,
              "the longest COM name is the longest name the serial port class opens");

}  // namespace

int ComNumber(std::string_view name, int last) {
  if (name.size() < 4 || Lower(std::string(name.substr(0, 3))) != "com" || name[3] == '0') return 0;
  int number = 0;
  for (const char c : name.substr(3)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
    number = number * 10 + (c - '0');
    if (number > last) return 0;
  }
  return number;
}

std::string ComName(int number) { return "COM" + std::to_string(number); }

std::string ComNameRange(int last) { return ComName(1) + " to " + ComName(last); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace comm
