// The server side of one Telnet COM-PORT-OPTION connection: decodes what the client
// sends into line data and line-signal requests, and encodes what goes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim {

class ComPortSession {
 public:
  // What the session asks of the line it serves.
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void Data(std::uint8_t byte) = 0;
    // A SET-CONTROL value 4 to 12 (break, DTR, RTS); answered through ControlAnswer
    // once the line has applied it.
    virtual void Control(std::uint8_t value) = 0;
    virtual void Purge(std::uint8_t value) = 0;
    virtual bool Dsr() const = 0;
  };

  explicit ComPortSession(Handler& handler) : handler_(handler) {}

  // Bytes from the client; immediate answers are appended to `reply`.
  void FromClient(const std::uint8_t* data, std::size_t size, std::string& reply);

  // Line data for the client, with 0xFF doubled.
  static void AppendData(std::uint8_t byte, std::string& out);
  // The answer to a SET-CONTROL request once it took effect: the value now in effect.
  void AppendControlAnswer(std::uint8_t request, bool brk, bool dtr, bool rts, std::string& out);
  // Reports a DSR change when the client's modem-state mask asks for it.
  void AppendDsrChange(bool dsr, std::string& out);

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };

  void Option(std::uint8_t verb, std::uint8_t option, std::string& reply);
  void Subnegotiation(std::string& reply);
  void AppendSub(std::uint8_t command, const std::vector<std::uint8_t>& value, std::string& out);
  void AppendModemState(std::uint8_t bits, std::string& out);
  bool FramingOk() const;

  Handler& handler_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::vector<std::uint8_t> sub_;
  bool localOn_[256] = {};   // options we do (WILL)
  bool remoteOn_[256] = {};  // options the client does (DO)

  std::uint32_t baud_ = 9600;
  std::uint8_t dataSize_ = 8, parity_ = 1, stopSize_ = 1, flow_ = 1;
  std::uint8_t lineStateMask_ = 0, modemStateMask_ = 0xFF;
  bool dsrReported_ = false;
};

}  // namespace qvsim
