/*
 * Separates a Telnet byte stream, one byte at a time, into line data, option negotiation and
 * subnegotiations. Feed drives a state machine whose state outlives the call, so a sequence may be
 * split between calls at any byte. Results collect in the members until the caller takes them:
 * Take removes line data, TakeReplies the answers to send. An offer the client makes itself has to
 * be recorded through Offered before the server's agreement is fed in, or that agreement is
 * answered once more.
 */
#include "comm/rfc2217_receiver.h"

namespace comm {
namespace {

bool Wanted(std::uint8_t option) {
  return option == Rfc2217Receiver::kBinary || option == Rfc2217Receiver::kSuppressGoAhead ||
         option == Rfc2217Receiver::kComPort;
}

}  // namespace

void Rfc2217Receiver::Feed(const std::uint8_t* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) Parse(data[i]);
}

std::size_t Rfc2217Receiver::Take(std::uint8_t* out, std::size_t count) {
  const std::size_t n = count < input_.size() ? count : input_.size();
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = input_.front();
    input_.pop_front();
  }
  return n;
}

bool Rfc2217Receiver::TakeOverrun() {
  const bool lost = overrun_;
  overrun_ = false;
  return lost;
}

std::vector<std::uint8_t> Rfc2217Receiver::TakeReplies() {
  std::vector<std::uint8_t> out;
  out.swap(replies_);
  return out;
}

void Rfc2217Receiver::Offered(std::uint8_t verb, std::uint8_t option) {
  if (verb == kWill) we_[option] = true;
  if (verb == kDo) they_[option] = true;
}

void Rfc2217Receiver::Data(std::uint8_t b) {
  if (input_.size() >= kInputCapacity) {
    overrun_ = true;
    return;
  }
  input_.push_back(b);
}

void Rfc2217Receiver::SubByte(std::uint8_t b) {
  if (sub_.size() >= kSubnegotiationCapacity) {
    subTruncated_ = true;
    return;
  }
  sub_.push_back(b);
}

void Rfc2217Receiver::Parse(std::uint8_t b) {
  switch (state_) {
    case State::Data:
      if (b == kIac) {
        state_ = State::Iac;
      } else {
        Data(b);
      }
      return;
    case State::Iac:
      state_ = State::Data;
      // A data byte of 255 arrives doubled, so 255 255 yields a single 255. Commands not handled
      // below are swallowed with their prefix.
      if (b == kIac) {
        Data(b);
      } else if (b == kSb) {
        sub_.clear();
        subTruncated_ = false;
        state_ = State::Sub;
      } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
        verb_ = b;
        state_ = State::Verb;
      }
      return;
    case State::Verb:
      state_ = State::Data;
      Negotiation(verb_, b);
      return;
    case State::Sub:
      if (b == kIac) {
        state_ = State::SubIac;
      } else {
        SubByte(b);
      }
      return;
    case State::SubIac:
      if (b == kIac) {
        SubByte(b);
        state_ = State::Sub;
      } else {
        state_ = State::Data;
        // Any byte but kSe here abandons the subnegotiation, and that byte is consumed too.
        if (b == kSe && !subTruncated_) Subnegotiation();
      }
      return;
  }
}

void Rfc2217Receiver::Reply(std::uint8_t verb, std::uint8_t option) {
  // A reply is queued whole or not at all: 85 replies fill 255 bytes, and one more would make 258.
  if (replies_.size() + 3 > kReplyCapacity) return;
  replies_.insert(replies_.end(), {kIac, verb, option});
}

// Agrees to what the port needs, refuses everything else, and never answers a request
// that only confirms the state already agreed (so no negotiation loops).
void Rfc2217Receiver::Negotiation(std::uint8_t verb, std::uint8_t option) {
  switch (verb) {
    case kDo:
      if (option == kComPort) comPortAgreed_ = true;
      if (Wanted(option)) {
        if (!we_[option]) Reply(kWill, option);
        we_[option] = true;
      } else {
        Reply(kWont, option);
      }
      break;
    case kWill:
      if (option == kComPort) comPortAgreed_ = true;
      if (Wanted(option)) {
        if (!they_[option]) Reply(kDo, option);
        they_[option] = true;
      } else {
        Reply(kDont, option);
      }
      break;
    case kDont:
      // Counts as a refusal only while no agreement has come; a later kDont leaves both flags as
      // they are.
      if (option == kComPort && !comPortAgreed_) comPortRefused_ = true;
      if (we_[option]) Reply(kWont, option);
      we_[option] = false;
      break;
    case kWont:
      if (they_[option]) Reply(kDont, option);
      they_[option] = false;
      break;
    default:
      break;
  }
}

void Rfc2217Receiver::Subnegotiation() {
  if (sub_.size() < 2 || sub_[0] != kComPort) return;
  const std::uint8_t command = sub_[1];
  ++answers_[command];
  // The bytes 44, 107, 48 raise answers_[107] and store 48; without the third byte the answer is
  // still counted but modemState_ keeps its value.
  if (command == kServerOffset + kNotifyModemstate && sub_.size() >= 3) modemState_ = sub_[2];
}

}  // namespace comm
