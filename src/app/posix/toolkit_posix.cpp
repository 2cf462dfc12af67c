// POSIX builds: the Qt windows when the build has them and a display is reached, else
// the console stand-in. The Qt layer is a module loaded at the first call that needs a
// toolkit, so a batch run neither loads Qt nor connects to a display.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "app/toolkit.h"
#include "gui/console/console_gui.h"
#include "gui/deferred_gui.h"
#include "platform/platform.h"

namespace {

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
std::unique_ptr<Gui> LoadQtGui() {
  const std::string exe = platform::ExecutablePath();
  const std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
  void* module = ::dlopen((dir + DOWNLOADER_QT_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const std::string installed = dir + DOWNLOADER_QT_MODULE_INSTALLED + "/" + DOWNLOADER_QT_MODULE;
    module = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (module == nullptr) return nullptr;
  using Make = Gui* (*)();
  auto make = reinterpret_cast<Make>(::dlsym(module, "DownloaderMakeQtGui"));
  if (make == nullptr) return nullptr;
  // The module stays loaded for the life of the process, as the toolkit does.
  return std::unique_ptr<Gui>(make());
}
#endif

std::unique_ptr<Gui> MakeConsoleGui() { return std::make_unique<ConsoleGui>(); }

std::unique_ptr<Gui> MakeDesktopOrConsoleGui() {
#ifdef DOWNLOADER_QT_MODULE
  if (DisplayNamed()) {
    if (std::unique_ptr<Gui> qt = LoadQtGui()) return qt;
  }
#endif
  return MakeConsoleGui();
}

}  // namespace

std::unique_ptr<Gui> MakeToolkit() {
  return std::make_unique<DeferredGui>(MakeDesktopOrConsoleGui);
}
