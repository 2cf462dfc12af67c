// POSIX builds: the Qt windows when the build has them and a display is reached; else the
// person's terminal when the process has one; else the console stand-in. The choice is
// made at the first call that needs a toolkit, so a batch run neither loads Qt nor
// connects to a display nor opens the terminal. The Qt layer is a module loaded then.
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/toolkit.h"
#include "platform/platform.h"
#include "platform/posix/terminal_posix.h"
#include "toolkit/console/console_gui.h"
#include "toolkit/deferred_gui.h"
#include "toolkit/terminal/terminal_gui.h"

namespace {

// The terminal presentation owns the terminal it draws on.
class OwnTerminalGui : public TerminalGui {
 public:
  explicit OwnTerminalGui(std::unique_ptr<platform::Terminal> terminal)
      : TerminalGui(*terminal), terminal_(std::move(terminal)) {}

 private:
  std::unique_ptr<platform::Terminal> terminal_;
};

[[maybe_unused]] bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

#ifdef DOWNLOADER_QT_MODULE
// The module lies beside the executable in a build tree, in its folder under the library
// folder once installed; it answers null when no display can be reached after all.
std::unique_ptr<Toolkit> LoadQtGui() {
  const std::string exe = platform::ExecutablePath();
  const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
  void* module = ::dlopen((dir + DOWNLOADER_QT_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const std::string installed = dir + DOWNLOADER_QT_MODULE_INSTALLED + "/" + DOWNLOADER_QT_MODULE;
    module = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (module == nullptr) return nullptr;
  using Make = Toolkit* (*)();
  auto make = reinterpret_cast<Make>(::dlsym(module, "DownloaderMakeQtGui"));
  if (make == nullptr) return nullptr;
  // The module stays loaded for the life of the process, as the toolkit does.
  return std::unique_ptr<Toolkit>(make());
}
#endif

std::unique_ptr<Toolkit> MakeTerminalOrConsoleGui() {
  std::unique_ptr<platform::Terminal> terminal = platform::posix::OpenControllingTerminal();
  if (!terminal) return std::make_unique<ConsoleGui>();
  return std::make_unique<OwnTerminalGui>(std::move(terminal));
}

std::unique_ptr<Toolkit> MakeDesktopTerminalOrConsoleGui() {
#ifdef DOWNLOADER_QT_MODULE
  if (DisplayNamed()) {
    if (std::unique_ptr<Toolkit> qt = LoadQtGui()) return qt;
  }
#endif
  return MakeTerminalOrConsoleGui();
}

}  // namespace

std::unique_ptr<Toolkit> MakeToolkit() {
  return std::make_unique<DeferredGui>(MakeDesktopTerminalOrConsoleGui);
}
