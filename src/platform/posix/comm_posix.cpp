// Placeholder: the POSIX serial devices are built by their own change.
#include "serial/comm_device.h"

namespace serial {
namespace {
class NoDriver : public CommDriver {
 public:
  std::unique_ptr<CommDevice> Open(const std::string&, std::uint32_t& error) override {
    error = kErrorFileNotFound;
    return nullptr;
  }
};
}  // namespace

CommDriver& SystemCommDriver() {
  static NoDriver driver;
  return driver;
}
}  // namespace serial
