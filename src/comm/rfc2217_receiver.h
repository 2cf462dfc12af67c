// The receiving side of a network serial port (Telnet COM-PORT-OPTION, RFC 2217): the
// byte stream from the server split into line data, option negotiation and
// subnegotiations. Everything it keeps is bounded, whatever the server sends: the line
// data it holds, a subnegotiation's length, and the replies it owes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace comm {

class Rfc2217Receiver {
 public:
  // A UART's receive buffer: bytes that arrive while it is full are lost (an overrun).
  static constexpr std::size_t kInputCapacity = 4096;
  // The longest subnegotiation this client uses (a signature text, with room to spare);
  // the bytes past it are dropped and the subnegotiation is ignored.
  static constexpr std::size_t kSubnegotiationCapacity = 64;
  // Replies not yet sent: a server that sends requests without reading our answers gets
  // no more of them.
  static constexpr std::size_t kReplyCapacity = 256;

  enum : std::uint8_t {
    kSe = 240,
    kSb = 250,
    kWill = 251,
    kWont = 252,
    kDo = 253,
    kDont = 254,
    kIac = 255,
  };
  enum : std::uint8_t { kBinary = 0, kSuppressGoAhead = 3, kComPort = 44 };
  // Server answers are the client command + 100.
  static constexpr std::uint8_t kServerOffset = 100;
  static constexpr std::uint8_t kSetBaudrate = 1;
  static constexpr std::uint8_t kSetControl = 5;
  static constexpr std::uint8_t kNotifyModemstate = 7;

  // Runs received bytes through the parser.
  void Feed(const std::uint8_t* data, std::size_t count);

  // Line data received and not yet taken.
  std::size_t Available() const { return input_.size(); }
  std::size_t Take(std::uint8_t* out, std::size_t count);
  // Whether bytes were lost since the last call.
  bool TakeOverrun();

  // The negotiation replies owed to the server, taken out.
  std::vector<std::uint8_t> TakeReplies();
  // Marks our own offers as made, so that the server's agreement is not answered again.
  void Offered(std::uint8_t verb, std::uint8_t option);

  bool ComPortAgreed() const { return comPortAgreed_; }
  bool ComPortRefused() const { return comPortRefused_; }
  std::uint8_t ModemState() const { return modemState_; }
  // How many answers of a command (its server code, command + 100) have come.
  std::uint64_t Answers(std::uint8_t serverCommand) const { return answers_[serverCommand]; }

 private:
  enum class State { Data, Iac, Verb, Sub, SubIac };

  void Parse(std::uint8_t b);
  void Data(std::uint8_t b);
  void SubByte(std::uint8_t b);
  void Negotiation(std::uint8_t verb, std::uint8_t option);
  void Subnegotiation();
  void Reply(std::uint8_t verb, std::uint8_t option);

  State state_ = State::Data;
  std::uint8_t verb_ = 0;
  std::deque<std::uint8_t> input_;
  bool overrun_ = false;
  std::vector<std::uint8_t> sub_;
  bool subTruncated_ = false;
  std::vector<std::uint8_t> replies_;
  std::array<bool, 256> we_{};
  std::array<bool, 256> they_{};
  bool comPortAgreed_ = false;
  bool comPortRefused_ = false;
  std::uint8_t modemState_ = 0;
  std::array<std::uint64_t, 256> answers_{};
};

}  // namespace comm
