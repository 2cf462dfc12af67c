// The RFC 2217 client's receive parser against any byte stream a server may send: it
// must never hold more than its bounds, whatever arrives and however it is split. The
// first byte of each step chooses how many of the following bytes arrive at once and how
// many line bytes the caller then takes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "comm/rfc2217_receiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using comm::Rfc2217Receiver;
  Rfc2217Receiver receiver;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t step = data[at++];
    const std::size_t chunk = static_cast<std::size_t>(step & 0x0F) * 37 + 1;
    const std::size_t n = chunk < size - at ? chunk : size - at;
    receiver.Feed(data + at, n);
    at += n;
    if (receiver.Available() > Rfc2217Receiver::kInputCapacity) std::abort();
    std::uint8_t out[Rfc2217Receiver::kInputCapacity];
    const std::size_t want = static_cast<std::size_t>(step >> 4) * 300;
    const std::size_t before = receiver.Available();
    const std::size_t got = receiver.Take(out, want);
    if (got > want || got > before || receiver.Available() != before - got) std::abort();
    if (receiver.TakeReplies().size() > Rfc2217Receiver::kReplyCapacity) std::abort();
    receiver.TakeOverrun();
  }
  return 0;
}
