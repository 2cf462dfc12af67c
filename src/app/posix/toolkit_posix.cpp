// No window system is reached from a POSIX build: the person's terminal serves when
// the process has one, else the console stand-in.
#include <memory>

#include "app/toolkit.h"
#include "gui/console/console_gui.h"
#include "gui/terminal/terminal_gui.h"
#include "platform/posix/terminal_posix.h"

namespace {

// The terminal presentation owns the terminal it draws on.
class OwnTerminalGui : public TerminalGui {
 public:
  explicit OwnTerminalGui(std::unique_ptr<platform::Terminal> terminal)
      : TerminalGui(*terminal), terminal_(std::move(terminal)) {}

 private:
  std::unique_ptr<platform::Terminal> terminal_;
};

}  // namespace

std::unique_ptr<Gui> MakeTerminalOrConsoleGui() {
  std::unique_ptr<platform::Terminal> terminal = platform::posix::OpenControllingTerminal();
  if (!terminal) return std::make_unique<ConsoleGui>();
  return std::make_unique<OwnTerminalGui>(std::move(terminal));
}

std::unique_ptr<Gui> MakeToolkit() { return MakeTerminalOrConsoleGui(); }
