// Placeholder: the serial port class is built by its own change.
#include "serial/tserial.h"

bool TSerial::Open(const std::string&, const std::string&, const std::string&, const std::string&,
                   const std::string&, bool) {
  return false;
}
void TSerial::Close() {}
void TSerial::Configure(const std::string&, const std::string&, const std::string&,
                        const std::string&) {}
void TSerial::SetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint32_t) {}
std::int32_t TSerial::ReadByte(std::int32_t) { return 1000; }
bool TSerial::WriteByte(std::uint8_t, std::int32_t) { return false; }
bool TSerial::WriteBuffer(const void*, std::int32_t, std::int32_t) { return false; }
std::int32_t TSerial::ReadBlock(std::int32_t, std::int32_t) { return -1; }
void TSerial::SetBreak(std::uint8_t) {}
void TSerial::SetDTR(std::uint8_t) {}
void TSerial::SetRTS(std::uint8_t) {}
std::uint32_t TSerial::ModemStatus() { return 0; }
