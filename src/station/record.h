// The station's log: one JSON object per module, one line each (JSON Lines).
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace station {

// The record's layout version: 2 added the image's file and digest, the station's
// version, the attempt, the port's device and the lot.
constexpr int kRecordSchema = 2;

struct ModuleRecord {
  std::string time;  // UTC, ISO 8601, when the module ended
  std::string host;
  std::string port;
  std::string model;    // the device name found; empty when none
  std::string version;  // the version found; empty when none
  std::string product;  // the image's
  std::string firmware;
  std::uint16_t checksum = 0;  // the image's full-image CRC, as the 051 line gives it
  int slots = 0;               // slots whose transfer began
  int packets = 0;             // packets sent
  int status = -1;             // the status code, -1 for a text without one
  std::string text;            // the status text (or what happened, without a code)
  std::uint32_t durationMs = 0;
  int attempt = 1;             // 2 and up: the same module downloaded again after a line fault
  std::string device;          // what the port name led to (a tty, a network address)
  std::string imageFile;       // the image's file as the station was given it
  std::string sha256;          // of the image's bytes as the file holds them
  std::string stationVersion;  // the station program's version
  std::string lot;             // the lot or order label; empty: none given
};

// "2026-12-21T08:30:05.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point t);
// A JSON string literal; bytes above 0x7F are taken as Latin-1 (texts of the image
// are single bytes in the system's code page), control bytes escaped.
std::string JsonString(const std::string& text);
// The record as one line of JSON, with its line end.
std::string JsonLine(const ModuleRecord& record);
// The status code a text begins with ("044-..." gives 44), -1 when it has none.
int StatusCode(const std::string& text);

// Appends records to a file, each written as its module ends, so a crash of the station
// loses none that was done. A record goes in whole or not at all (a record cut off by a
// full disk is taken back), so the next one never starts in the middle of a line. Safe
// to call from several workers at once.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  // Never waits (a FIFO that no program reads is refused); false with the reason.
  bool Open(const std::string& path, std::string& reason);
  bool IsOpen() const;
  // False with the system's reason when the record could not be written; true when it
  // was, or when the log is closed or was never opened (nothing is asked of it).
  bool Append(const ModuleRecord& record, std::string& reason);
  // No record is written after this (the station ends at once). False with the reason
  // when the system reports an error on closing.
  bool Close(std::string& reason);
  // Records that could not be written so far.
  int Failures() const;

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  platform::Handle handle_ = platform::kInvalidHandle;
  int failures_ = 0;
};

}  // namespace station
