// The RFC 2217 client's receive parser: line data, negotiation and subnegotiations
// split apart, and every bound held whatever a server sends.
#include "comm/rfc2217_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using comm::Rfc2217Receiver;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                       kDont = 254;

Bytes TakeAll(Rfc2217Receiver& r) {
  Bytes out(r.Available());
  r.Take(out.data(), out.size());
  return out;
}

TEST(Rfc2217Receiver, SplitsDataFromTelnetCommands) {
  struct Case {
    const char* name;
    Bytes in;
    Bytes data;
    Bytes replies;
  };
  const std::vector<Case> cases = {
      {"plain data", {'a', 'b'}, {'a', 'b'}, {}},
      {"doubled 0xFF is one data byte", {'a', kIac, kIac, 'b'}, {'a', 0xFF, 'b'}, {}},
      {"agreement to our offer is not answered", {kIac, kDo, 44, 'x'}, {'x'}, {}},
      {"an option we do not want is refused",
       {kIac, kDo, 24, kIac, kWill, 31},
       {},
       {kIac, kWont, 24, kIac, kDont, 31}},
      {"a subnegotiation carries no data",
       {kIac, kSb, 44, 107, kIac, kIac, kIac, kSe, 'z'},
       {'z'},
       {}},
      {"other commands are dropped", {kIac, 241, 'q'}, {'q'}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rfc2217Receiver r;
    r.Offered(kWill, 44);
    r.Feed(c.in.data(), c.in.size());
    EXPECT_EQ(TakeAll(r), c.data);
    EXPECT_EQ(r.TakeReplies(), c.replies);
  }
}

TEST(Rfc2217Receiver, AgreementRefusalAnswersAndModemState) {
  Rfc2217Receiver r;
  r.Offered(kWill, 44);
  const Bytes refuse = {kIac, kDont, 44};
  r.Feed(refuse.data(), refuse.size());
  EXPECT_TRUE(r.ComPortRefused());

  Rfc2217Receiver a;
  a.Offered(kWill, 44);
  const Bytes agree = {kIac, kDo, 44, kIac, kSb, 44,   107, 0x30, kIac, kSe, kIac, kSb,
                       44,   105, 11, kIac, kSe, kIac, kSb, 44,   105,  12,  kIac, kSe};
  a.Feed(agree.data(), agree.size());
  EXPECT_TRUE(a.ComPortAgreed());
  EXPECT_EQ(a.ModemState(), 0x30);
  EXPECT_EQ(a.Answers(105), 2u);
  EXPECT_EQ(a.Answers(101), 0u);
}

TEST(Rfc2217Receiver, BoundsHoldWhateverTheServerSends) {
  // Line data past the buffer is lost, and the loss is told once.
  Rfc2217Receiver flood;
  const Bytes data(Rfc2217Receiver::kInputCapacity + 100, 'U');
  flood.Feed(data.data(), data.size());
  EXPECT_EQ(flood.Available(), Rfc2217Receiver::kInputCapacity);
  EXPECT_TRUE(flood.TakeOverrun());
  EXPECT_FALSE(flood.TakeOverrun());

  // An overlong subnegotiation is dropped whole; what follows it is read as before.
  Rfc2217Receiver sub;
  Bytes longSub = {kIac, kSb, 44, 107};
  longSub.insert(longSub.end(), Rfc2217Receiver::kSubnegotiationCapacity, 0x20);
  longSub.insert(longSub.end(), {kIac, kSe, 'k'});
  sub.Feed(longSub.data(), longSub.size());
  EXPECT_EQ(sub.ModemState(), 0);
  EXPECT_EQ(TakeAll(sub), Bytes{'k'});

  // An endless one keeps nothing.
  Rfc2217Receiver endless;
  const Bytes open = {kIac, kSb, 44, 107};
  endless.Feed(open.data(), open.size());
  const Bytes filler(1 << 20, 'x');
  endless.Feed(filler.data(), filler.size());
  EXPECT_EQ(endless.Available(), 0u);

  // Requests never read back leave no more than the reply bound owed.
  Rfc2217Receiver requests;
  Bytes storm;
  for (int i = 0; i < 10000; ++i) storm.insert(storm.end(), {kIac, kDo, 24});
  requests.Feed(storm.data(), storm.size());
  EXPECT_LE(requests.TakeReplies().size(), Rfc2217Receiver::kReplyCapacity);
}

}  // namespace
