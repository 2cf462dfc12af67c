// The Win32 toolkit layer: the system's own message boxes and open-file dialog, the
// information window, the progress window, and the main thread's message queue. Where
// no window can be made (no display), a window that needs a choice counts as closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"

// Pieces of the dialogs, kept apart from the system calls so they can be checked.
namespace win32gui {
class ProgressWindow;
// "Name (*.x)|*.x|..." with each "|" a NUL and a closing NUL (the double NUL end).
std::string FilterList(const std::string& filter);
// The default extension without its leading full stop ("obj").
std::string DefaultExtension(const std::string& extension);
}  // namespace win32gui

class Win32Gui : public Toolkit {
 public:
  Win32Gui();
  ~Win32Gui() override;

  void SetTitle(const std::string& title) override { title_ = title; }
  void Beep(std::uint32_t type) override;
  void ShowErrorDialog(const std::string& text) override;
  void ShowMessageBox(const std::string& text) override;
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override;
  int ShowInfoWindow(const InfoWindowContent& content) override;
  void ShowProgress(TProgressForm& form) override;
  int ShowProgressModal(TProgressForm& form) override;
  void CloseProgress(TProgressForm& form) override;
  void RepaintProgress(TProgressForm& form) override;
  void SetCursor(Cursor cursor) override;
  void ProcessMessages() override;
  void WaitForMessages(MainThreadInbox& wake) override;
  int GridTextWidth(const std::string& text) override;
  int GridLineHeight() override;

 private:
  std::string title_ = "Downloader";
  std::uint32_t mainThread_;
  // The one progress window, made when the form is first shown.
  win32gui::ProgressWindow* Progress(TProgressForm& form);
  struct HWND__* BoxOwner();
  // Runs a system box; one that speaks of the progress window opens beside it.
  void RunBox(const std::string& text, const char* caption, unsigned style);
  std::unique_ptr<win32gui::ProgressWindow> progress_;
  void* gridFont_ = nullptr;
};
