/*
 * Decodes the client's Telnet stream byte by byte and encodes the answers. The parser state
 * outlives a call, so a command may be split over several receives. Negotiation and port settings
 * are answered at once in the caller's reply, while break, DTR and RTS requests go to the handler
 * and are answered later through AppendControlAnswer. The stored rate and framing convert nothing;
 * they decide whether data bytes reach the handler.
 */
#include "qvsim/rfc2217_session.h"

namespace qvsim {
namespace {

constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                       kSe = 240;
constexpr std::uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
// Answers carry the client's command code plus this: SET-CONTROL 5 is answered as 105.
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kDsrBit = 0x20, kDsrChangeBit = 0x02;

enum Command : std::uint8_t {
  kSignature = 0,
  kSetBaudRate = 1,
  kSetDataSize = 2,
  kSetParity = 3,
  kSetStopSize = 4,
  kSetControl = 5,
  kNotifyLineState = 6,
  kNotifyModemState = 7,
  kFlowSuspend = 8,
  kFlowResume = 9,
  kSetLineStateMask = 10,
  kSetModemStateMask = 11,
  kPurgeData = 12,
};

bool Supported(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

void Put(std::string& out, std::uint8_t b) { out.push_back(static_cast<char>(b)); }

}  // namespace

void ComPortSession::AppendData(std::uint8_t byte, std::string& out) {
  Put(out, byte);
  if (byte == kIac) Put(out, kIac);
}

void ComPortSession::AppendSub(std::uint8_t command, const std::vector<std::uint8_t>& value,
                               std::string& out) {
  Put(out, kIac);
  Put(out, kSb);
  Put(out, kComPort);
  Put(out, command);
  // Goes through AppendData because a bare 255 in the value would read as the start of a command:
  // a mask of 0xFF is sent as FF FF.
  for (std::uint8_t b : value) AppendData(b, out);
  Put(out, kIac);
  Put(out, kSe);
}

// Bits outside the client's mask are sent as 0: with mask 0x20, a change to DSR on (0x22) goes out
// as 0x20.
void ComPortSession::AppendModemState(std::uint8_t bits, std::string& out) {
  AppendSub(kNotifyModemState + kServerOffset, {static_cast<std::uint8_t>(bits & modemStateMask_)},
            out);
}

void ComPortSession::AppendDsrChange(bool dsr, std::string& out) {
  if (dsr == dsrReported_) return;
  // Remembered before the mask is checked, so a change the client masked out is not reported late
  // when the mask opens.
  dsrReported_ = dsr;
  // Either bit is enough: a client with mask 0x02 still learns that DSR changed, though not its
  // level.
  if ((modemStateMask_ & (kDsrBit | kDsrChangeBit)) == 0) return;
  AppendModemState(static_cast<std::uint8_t>((dsr ? kDsrBit : 0) | kDsrChangeBit), out);
}

void ComPortSession::AppendControlAnswer(std::uint8_t request, bool brk, bool dtr, bool rts,
                                         std::string& out) {
  // Within a signal's three values the answer is the state in effect, not an echo: request 7 (a
  // query) with DTR on gives 8, and so would request 9 if DTR were still on.
  std::uint8_t value = request;
  if (request >= 4 && request <= 6) value = brk ? 5 : 6;
  if (request >= 7 && request <= 9) value = dtr ? 8 : 9;
  if (request >= 10 && request <= 12) value = rts ? 11 : 12;
  AppendSub(kSetControl + kServerOffset, {value}, out);
}

bool ComPortSession::FramingOk() const {
  // 9600 baud, 8 data bits, no parity, one stop bit. The session starts with these values, so a
  // client that sets nothing is heard.
  return baud_ == 9600 && dataSize_ == 8 && parity_ == 1 && stopSize_ == 1;
}

void ComPortSession::FromClient(const std::uint8_t* data, std::size_t size, std::string& reply) {
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    switch (state_) {
      case State::kData:
        if (b == kIac) {
          state_ = State::kIac;
        } else if (FramingOk()) {
          // Bytes sent at another rate or framing are noise to the module.
          handler_.Data(b);
        }
        break;
      case State::kIac:
        if (b == kIac) {
          // A doubled 255 is one data byte, under the same framing test as the others.
          if (FramingOk()) handler_.Data(b);
          state_ = State::kData;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kSb) {
          sub_.clear();
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA and the like
        }
        break;
      case State::kOption:
        Option(verb_, b, reply);
        state_ = State::kData;
        break;
      case State::kSub:
        if (b == kIac) {
          state_ = State::kSubIac;
        } else {
          sub_.push_back(b);
        }
        break;
      case State::kSubIac:
        if (b == kSe) {
          Subnegotiation(reply);
          state_ = State::kData;
        } else {
          sub_.push_back(b);  // IAC IAC: a 0xFF in the value
          state_ = State::kSub;
        }
        break;
    }
  }
}

// An offer or request for a supported option is answered only when it changes the stored state.
// Answering repeats could make both sides acknowledge each other forever. The two directions are
// kept apart, so an option can be on for one side only.
void ComPortSession::Option(std::uint8_t verb, std::uint8_t option, std::string& reply) {
  const auto answer = [&](std::uint8_t v) {
    Put(reply, kIac);
    Put(reply, v);
    Put(reply, option);
  };
  switch (verb) {
    case kWill:
      if (!Supported(option)) {
        answer(kDont);
      } else if (!remoteOn_[option]) {
        remoteOn_[option] = true;
        answer(kDo);
        if (option == kComPort) {
          // Clients learn the modem lines only from notifications: give them a start.
          dsrReported_ = handler_.Dsr();
          AppendModemState(dsrReported_ ? kDsrBit : 0, reply);
        }
      }
      break;
    case kDo:
      if (!Supported(option)) {
        answer(kWont);
      } else if (!localOn_[option]) {
        localOn_[option] = true;
        answer(kWill);
      }
      break;
    case kWont:
      // Unsupported options are never switched on, so refusing one gets no answer.
      if (remoteOn_[option]) {
        remoteOn_[option] = false;
        answer(kDont);
      }
      break;
    case kDont:
      if (localOn_[option]) {
        localOn_[option] = false;
        answer(kWont);
      }
      break;
  }
}

void ComPortSession::Subnegotiation(std::string& reply) {
  // The first byte names the option and the second the command; anything shorter or for another
  // option is dropped.
  if (sub_.size() < 2 || sub_[0] != kComPort) return;
  const std::uint8_t command = sub_[1];
  const std::vector<std::uint8_t> value(sub_.begin() + 2, sub_.end());
  // A missing value reads as 0, which lies outside the ranges for data size, parity and stop bits.
  // The setting then stays and the answer tells the current one.
  const std::uint8_t v = value.empty() ? 0 : value[0];
  const std::uint8_t answer = static_cast<std::uint8_t>(command + kServerOffset);
  switch (command) {
    case kSignature:
      AppendSub(answer, {'q', 'v', 's', 'i', 'm'}, reply);
      break;
    case kSetBaudRate: {
      if (value.size() >= 4) {
        // Most significant byte first: 00 00 25 80 is 9600.
        const std::uint32_t baud = static_cast<std::uint32_t>(value[0]) << 24 |
                                   static_cast<std::uint32_t>(value[1]) << 16 |
                                   static_cast<std::uint32_t>(value[2]) << 8 | value[3];
        // Zero asks for the current rate, so it must not overwrite it.
        if (baud != 0) baud_ = baud;
      }
      AppendSub(answer,
                {static_cast<std::uint8_t>(baud_ >> 24), static_cast<std::uint8_t>(baud_ >> 16),
                 static_cast<std::uint8_t>(baud_ >> 8), static_cast<std::uint8_t>(baud_)},
                reply);
      break;
    }
    case kSetDataSize:
      if (v >= 5 && v <= 8) dataSize_ = v;
      AppendSub(answer, {dataSize_}, reply);
      break;
    case kSetParity:
      if (v >= 1 && v <= 5) parity_ = v;
      AppendSub(answer, {parity_}, reply);
      break;
    case kSetStopSize:
      if (v >= 1 && v <= 3) stopSize_ = v;
      AppendSub(answer, {stopSize_}, reply);
      break;
    case kSetControl:
      if (v >= 4 && v <= 12) {
        handler_.Control(v);  // answered once the line applied it
      } else {
        if (v >= 1 && v <= 3) flow_ = v;
        // Value 0 asks for the flow setting and gets the stored one; values above 12 are echoed
        // unchanged.
        AppendSub(answer, {v <= 3 ? flow_ : v}, reply);
      }
      break;
    case kNotifyLineState:
      AppendSub(answer, {0}, reply);
      break;
    case kNotifyModemState:
      // Leaves dsrReported_ alone, so a pending DSR change is still reported by AppendDsrChange.
      AppendModemState(handler_.Dsr() ? kDsrBit : 0, reply);
      break;
    case kFlowSuspend:
    case kFlowResume:
      AppendSub(answer, {}, reply);
      break;
    case kSetLineStateMask:
      lineStateMask_ = v;
      AppendSub(answer, {lineStateMask_}, reply);
      break;
    case kSetModemStateMask:
      modemStateMask_ = v;
      AppendSub(answer, {modemStateMask_}, reply);
      break;
    case kPurgeData:
      handler_.Purge(v);
      AppendSub(answer, {v}, reply);
      break;
    default:
      break;
  }
}

}  // namespace qvsim
