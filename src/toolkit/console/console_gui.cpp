#include "toolkit/console/console_gui.h"

#include <mutex>

#include "gui/main_thread_inbox.h"
#include "gui/text_metrics.h"
#include "platform/platform.h"

namespace {

// An error dialog may come from a scan thread while the main thread writes.
std::mutex standardErrorLock;

// The text as the box would show it, its own line breaks kept, then a line end.
void ToStandardError(const std::string& text) {
  const std::string line = text + "\n";
  std::lock_guard<std::mutex> lock(standardErrorLock);
  platform::Handle h = platform::StdError();
  if (h != platform::kInvalidHandle) platform::WriteFile(h, line.data(), line.size());
}

}  // namespace

void ConsoleGui::ShowErrorDialog(const std::string& text) { ToStandardError(text); }

void ConsoleGui::ShowMessageBox(const std::string& text) { ToStandardError(text); }

void ConsoleGui::NoteNoWindows() {
  ToStandardError(title_ + ": no window system can be reached; /NoPrompts runs without windows.");
}

bool ConsoleGui::ShowOpenDialog(const OpenDialogRequest&, std::string&) {
  NoteNoWindows();
  return false;
}

int ConsoleGui::ShowInfoWindow(const InfoWindowContent&) {
  NoteNoWindows();
  return kModalCancel;
}

int ConsoleGui::ShowProgressModal(TProgressForm&) {
  NoteNoWindows();
  return kModalCancel;
}

void ConsoleGui::WaitForMessages(MainThreadInbox& wake) { wake.Wait(); }

int ConsoleGui::GridTextWidth(const std::string& text) {
  return progress::SansSerifTextWidth(text);
}
