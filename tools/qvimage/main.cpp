// qvimage: makes, shows and embeds Quorvatrine object-code images, for people who
// distribute them and for tests.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image_check.h"
#include "image/info_text.h"
#include "image_builder.h"
#include "report/status_catalogue.h"

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  qvimage make OUT [--model N|A..F] [--company T] [--product T] [--firmware T]\n"
    "                   [--date \"YYYY-MM-DD HH:MM\"] [--intro1 T] [--intro2 T] [--intro3 T]\n"
    "                   [--slots SxP] [--slot P | --slot @FILE]...\n"
    "      writes a sealed image. --slots SxP adds S slots of P generated packets,\n"
    "      --slot P one slot of P generated packets, --slot @FILE one slot of the\n"
    "      18-byte packets in FILE. The date defaults to now (local time).\n"
    "      The three intro pieces are shown joined as they stand (the information\n"
    "      window's Notes, the 051 line): end a piece with a blank, or a line break,\n"
    "      where the next one must not run on: --intro1 \"Switch the module on. \"\n"
    "  qvimage show FILE\n"
    "      prints every field of the image in FILE; exit 0 when the tool would accept\n"
    "      it, 1 when not.\n"
    "  qvimage embed EXE IMAGE OUT\n"
    "      writes OUT: a copy of EXE with the image from IMAGE appended, which the tool\n"
    "      then finds as its own image.\n"
    "Bad input is refused with a message and exit 2; no file is written then.\n";

// Indexed directly by the image's model byte, so the order is fixed: 0 is Unknown and 1 to 6 are A
// to F, the same numbers ParseModel yields. Show checks the byte against kHighestModel before
// indexing, so raising that constant needs a new entry here.
constexpr const char* kModelNames[] = {"Unknown",       "Quorvatrine A", "Quorvatrine B",
                                       "Quorvatrine C", "Quorvatrine D", "Quorvatrine E",
                                       "Quorvatrine F"};

// A fault in what the user asked for: reported on stderr with exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Loads the file as raw bytes. Binary mode keeps line-end bytes unchanged on Windows, and
// istreambuf_iterator, unlike istream_iterator, does not skip whitespace bytes. An empty file
// gives an empty vector; the callers check the size they need.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Reaching the end of the file sets eofbit, not badbit, so this catches real read errors without
  // rejecting a normal read.
  if (in.bad()) throw UsageError("cannot read " + path);
  return bytes;
}

// Writes the whole file or nothing: a failed write leaves no partial file behind.
void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary file sits beside the target, so the rename below stays within one directory and
  // an existing target keeps its old content until the new bytes are complete.
  const std::string temp = path + ".qvimage-tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw UsageError("cannot create " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so an error that shows only then, such as a full disk, is in the
    // stream state when it is tested next. Testing before the close could let a truncated file be
    // renamed into place.
    out.close();
    if (!out) {
      // The cleanup has its own error code, which is dropped, so the user hears about the failed
      // write and not about the failed removal.
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw UsageError("cannot write " + path);
    }
  }
  std::error_code ec;
  // With the error_code form a failed rename returns here, where the temporary file can still be
  // removed. The throwing form would skip that cleanup.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw UsageError("cannot write " + path);
  }
}

// A whole decimal number within [low, high].
int ParseNumber(const std::string& text, int low, int high, const std::string& what) {
  // Six digits at most keeps the value at 999999 or below, so std::stoi cannot overflow. The digit
  // test that follows also turns away signs, spaces and decimal points, so \"-1\" is reported as
  // not a number rather than as out of range.
  if (text.empty() || text.size() > 6) throw UsageError(what + ": not a number: '" + text + "'");
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      throw UsageError(what + ": not a number: '" + text + "'");
    }
  }
  const int value = std::stoi(text);
  if (value < low || value > high) {
    throw UsageError(what + ": " + text + " is not " + std::to_string(low) + " to " +
                     std::to_string(high));
  }
  return value;
}

// Takes a letter in either case or a number: \"c\" and \"C\" give 'C' - 'A' + 1 = 3, the same as
// \"3\". Only the numeric form can give 0, the Unknown model. Anything else, such as \"G\" or
// \"AB\", reaches ParseNumber and is refused there.
std::uint8_t ParseModel(const std::string& text) {
  if (text.size() == 1 && std::toupper(static_cast<unsigned char>(text[0])) >= 'A' &&
      std::toupper(static_cast<unsigned char>(text[0])) <= 'F') {
    return static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1);
  }
  return static_cast<std::uint8_t>(ParseNumber(text, 0, image::kHighestModel, "--model"));
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not, because a century counts only when
// 400 divides it.
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

double ParseDate(const std::string& text) {
  // "YYYY-MM-DD HH:MM", every digit in place.
  static const std::string kForm = "dddd-dd-dd dd:dd";
  // Comparing the length first keeps text[i] in range, and the loop stops at the first mismatch
  // because shape is part of its condition. Once the form matches, the fixed substr positions
  // below hold digits only, so ParseNumber can fail there only on a range.
  bool shape = text.size() == kForm.size();
  for (std::size_t i = 0; shape && i < kForm.size(); ++i) {
    shape = kForm[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                            : text[i] == kForm[i];
  }
  if (!shape) throw UsageError("--date: expected \"YYYY-MM-DD HH:MM\", got '" + text + "'");
  const int year = ParseNumber(text.substr(0, 4), 1, 9999, "--date year");
  const int month = ParseNumber(text.substr(5, 2), 1, 12, "--date month");
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The day limit depends on month and year, so both are parsed first. For 2023-02-29 the limit is
  // 28 and the day is refused; for 2024-02-29 it is 28 + 1 = 29 and the day passes. The month is
  // already known to be 1 to 12, which keeps the index in bounds.
  const int monthDays = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  const int day = ParseNumber(text.substr(8, 2), 1, monthDays, "--date day");
  const int hour = ParseNumber(text.substr(11, 2), 0, 23, "--date hour");
  const int minute = ParseNumber(text.substr(14, 2), 0, 59, "--date minute");
  return image::EncodeOleDate(year, month, day, hour, minute);
}

double Now() {
  const std::time_t t = std::time(nullptr);
  const std::tm* local = std::localtime(&t);
  // When the local time cannot be determined, the date falls back to 0.0 instead of stopping the
  // command.
  if (local == nullptr) return 0.0;
  // std::tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 means January
  // 2024. Seconds are dropped, which matches the minute precision of --date.
  return image::EncodeOleDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                              local->tm_hour, local->tm_min);
}

// Cuts the file into consecutive packets in file order: 54 bytes give 3 packets, 55 are refused.
// An empty file passes both checks and gives a slot with no packets.
std::vector<qv::Packet> PacketsFromFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  if (bytes.size() % image::kPacketSize != 0) {
    throw UsageError(path + ": " + std::to_string(bytes.size()) +
                     " bytes is not a whole number of 18-byte packets");
  }
  if (bytes.size() / image::kPacketSize > image::kPacketsPerSlot) {
    throw UsageError(path + ": " + std::to_string(bytes.size() / image::kPacketSize) +
                     " packets; a slot holds at most 128");
  }
  std::vector<qv::Packet> packets(bytes.size() / image::kPacketSize);
  for (std::size_t k = 0; k < packets.size(); ++k) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(k * image::kPacketSize),
                image::kPacketSize, packets[k].begin());
  }
  return packets;
}

// Both slot options add through here, so the limit applies to their sum: --slots 5x10 followed by
// --slots 4x10 fails on the ninth slot, although each option is within range by itself.
void AddSlot(qv::ImagePlan& plan, std::vector<qv::Packet> packets) {
  if (plan.slots.size() >= image::kSlotRecords) {
    throw UsageError("more than 8 slots asked for");
  }
  plan.slots.push_back(std::move(packets));
}

// Collects the options into a plan, builds the image in memory and writes it last, so a bad option
// or an oversized text is refused before the output file is touched. Options may come in any
// order; a repeated text, model or date option replaces the earlier value, while slot options
// accumulate in the order given.
int Make(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("make: no output file named");
  const std::string out = args[0];
  qv::ImagePlan plan;
  // Set before the options are read so that --date can replace it. The other fields keep the
  // ImagePlan defaults unless an option names them.
  plan.compileDate = Now();
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& option = args[i];
    // Every option takes exactly one value, so this test comes before the name is looked at. An
    // unknown option in last place is therefore reported as missing its value.
    if (i + 1 >= args.size()) throw UsageError(option + ": missing value");
    const std::string& value = args[++i];
    if (option == "--model") {
      plan.model = ParseModel(value);
    } else if (option == "--company") {
      plan.company = value;
    } else if (option == "--product") {
      plan.product = value;
    } else if (option == "--firmware") {
      plan.firmware = value;
    } else if (option == "--date") {
      plan.compileDate = ParseDate(value);
    } else if (option == "--intro1") {
      plan.intro1 = value;
    } else if (option == "--intro2") {
      plan.intro2 = value;
    } else if (option == "--intro3") {
      plan.intro3 = value;
    } else if (option == "--slots") {
      // \"3x20\" splits at the first x into 3 slots of 20 packets. Either part left empty, as in
      // \"x20\", is refused by ParseNumber.
      const auto x = value.find('x');
      if (x == std::string::npos) throw UsageError("--slots: expected SxP, got '" + value + "'");
      const int slots = ParseNumber(value.substr(0, x), 0, image::kSlotRecords, "--slots S");
      const int packets = ParseNumber(value.substr(x + 1), 0, image::kPacketsPerSlot, "--slots P");
      for (int s = 0; s < slots; ++s) {
        // The slot number passed on is the current slot count, not s, so generated data stays
        // distinct when slots were already added by an earlier option.
        AddSlot(plan, qv::GeneratedPackets(static_cast<int>(plan.slots.size()), packets));
      }
    } else if (option == "--slot") {
      if (!value.empty() && value[0] == '@') {
        AddSlot(plan, PacketsFromFile(value.substr(1)));
      } else {
        const int packets = ParseNumber(value, 0, image::kPacketsPerSlot, "--slot");
        AddSlot(plan, qv::GeneratedPackets(static_cast<int>(plan.slots.size()), packets));
      }
    } else {
      throw UsageError("make: unknown option '" + option + "'");
    }
  }
  image::ObjectImage img;
  try {
    img = qv::BuildImage(plan);
  } catch (const std::invalid_argument& e) {
    // BuildImage reports an unfit plan with std::invalid_argument; converting it gives the user
    // the same message form and usage hint as other bad input.
    throw UsageError(e.what());
  }
  WriteWholeFile(out, std::vector<std::uint8_t>(img.bytes.begin(), img.bytes.end()));
  return 0;
}

// A text with its control bytes spelled out, between double quotes.
std::string Quoted(const std::string& text) {
  // Quotes and backslashes are escaped too, so a backslash followed by n in the text prints as
  // \\\\n and cannot be confused with a line feed, printed as \\n. The loop variable is unsigned,
  // so bytes from 0x80 up are not mistaken for control bytes and pass through unchanged.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

image::ObjectImage LoadImageFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadWholeFile(path);
  // A shorter file is refused, since the copy below reads kImageSize bytes. A longer one is
  // accepted: its first kImageSize bytes are the image and the rest is ignored.
  if (bytes.size() < image::kImageSize) {
    throw UsageError(path + ": " + std::to_string(bytes.size()) + " bytes; an image is " +
                     std::to_string(image::kImageSize));
  }
  image::ObjectImage img;
  std::copy_n(bytes.begin(), image::kImageSize, img.bytes.begin());
  return img;
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("show: name one file");
  const image::ObjectImage img = LoadImageFile(args[0]);
  std::ostringstream o;
  auto text = [&](const char* label, std::size_t offset, std::size_t capacity) {
    o << label << Quoted(img.Text(offset, capacity));
    if (img.bytes[offset] > capacity) {
      o << "  (length byte " << int(img.bytes[offset]) << " over capacity " << capacity << ")";
    }
    o << "\n";
  };
  o << "file:           " << args[0] << "\n";
  text("signature:      ", image::kSignatureOffset, image::kSignatureCapacity);
  o << "format version: " << (img.FormatVersion() >> 4) << "." << (img.FormatVersion() & 0x0F)
    << "\n";
  o << "model:          " << int(img.DeviceType()) << " ("
    << (img.DeviceType() <= image::kHighestModel ? kModelNames[img.DeviceType()] : "no such model")
    << ")\n";
  text("company:        ", image::kCompanyOffset, image::kNameCapacity);
  text("product:        ", image::kProductOffset, image::kNameCapacity);
  text("firmware:       ", image::kFirmwareOffset, image::kNameCapacity);
  image::DateParts date{};
  char when[40] = "no valid date";
  if (image::DecodeOleDate(img.CompileDate(), date)) {
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", date.year, date.month, date.day,
                  date.hour, date.minute);
  }
  char raw[40];
  std::snprintf(raw, sizeof raw, "%.17g", img.CompileDate());
  o << "compile date:   " << when << " (" << raw << ")\n";
  text("intro1:         ", image::kIntroMessage1Offset, image::kIntroCapacity);
  text("intro2:         ", image::kIntroMessage2Offset, image::kIntroCapacity);
  text("intro3:         ", image::kIntroMessage3Offset, image::kIntroCapacity);
  // As the tool shows them: one after the other, with nothing between.
  o << "intro, joined:  "
    << Quoted(img.Text(image::kIntroMessage1Offset, image::kIntroCapacity) +
              img.Text(image::kIntroMessage2Offset, image::kIntroCapacity) +
              img.Text(image::kIntroMessage3Offset, image::kIntroCapacity))
    << "\n";
  o << "slots:          " << int(img.SlotCount());
  if (img.SlotCount() > image::kSlotRecords) o << "  (over 8)";
  o << "\n";
  for (std::size_t s = 0; s < image::kSlotRecords && s < img.SlotCount(); ++s) {
    o << "  slot " << s << ":        " << int(img.PacketCount(s)) << " packets";
    if (img.PacketCount(s) > image::kPacketsPerSlot) o << "  (over 128)";
    o << "\n";
  }
  const std::uint16_t body = image::BodyCrc(img);
  char crc[80];
  std::snprintf(crc, sizeof crc, "0x%04X stored, 0x%04X computed: %s", img.Checksum(), body,
                body == img.Checksum() ? "ok" : "MISMATCH");
  o << "checksum:       " << crc << "\n";
  o << "full-image CRC: " << image::FullImageCrc(img) << "\n";
  const auto fault = report::AcceptanceFault(img, args[0]);
  o << "accepted:       " << (fault ? "no: " + report::StatusText(*fault) : "yes") << "\n";
  std::cout << o.str();
  return fault ? 1 : 0;
}

int Embed(const std::vector<std::string>& args) {
  if (args.size() != 3) throw UsageError("embed: name EXE, IMAGE and OUT");
  const std::string& exe = args[0];
  const image::ObjectImage img = LoadImageFile(args[1]);
  // The image is checked before the executable is read or OUT is written, so a faulty image leaves
  // no output.
  if (const auto fault = report::AcceptanceFault(img, args[1]))
    throw UsageError(args[1] + ": not an image the tool accepts: " + report::StatusText(*fault));
  std::vector<std::uint8_t> bytes = ReadWholeFile(exe);
  // The image goes at the very end, so it forms the last kImageSize bytes of OUT, and the
  // executable's own bytes keep their offsets.
  bytes.insert(bytes.end(), img.bytes.begin(), img.bytes.end());
  WriteWholeFile(args[2], bytes);
  // The copy runs like the original.
  std::error_code ec;
  // WriteWholeFile creates a new file with default permissions, so the executable bits have to be
  // copied from EXE.
  std::filesystem::permissions(args[2], std::filesystem::status(exe).permissions(),
                               std::filesystem::perm_options::replace, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  try {
    if (words.empty()) throw UsageError("no command");
    const std::string& command = words[0];
    // The command word is removed here, so index 0 in Make, Show and Embed is their first operand.
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "make") return Make(rest);
    if (command == "show") return Show(rest);
    if (command == "embed") return Embed(rest);
    if (command == "--help" || command == "-h" || command == "help") {
      std::cout << kUsage;
      return 0;
    }
    throw UsageError("unknown command '" + command + "'");
  } catch (const UsageError& e) {
    std::cerr << "qvimage: " << e.what() << "\n"
              << "(qvimage --help shows the usage)\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "qvimage: " << e.what() << "\n";
    return 2;
  }
}
