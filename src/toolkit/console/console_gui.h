// The stand-in for a window system where none can be reached: what a box would show
// goes to standard error, and a window that needs a choice counts as closed.
#pragma once

#include "toolkit/toolkit.h"

class ConsoleGui : public Toolkit {
 public:
  void SetTitle(const std::string& title) override { title_ = title; }
  void Beep(std::uint32_t) override {}
  void ShowErrorDialog(const std::string& text) override;
  void ShowMessageBox(const std::string& text) override;
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override;
  int ShowInfoWindow(const InfoWindowContent& content) override;
  void ShowProgress(TProgressForm&) override {}
  int ShowProgressModal(TProgressForm& form) override;
  void CloseProgress(TProgressForm&) override {}
  void RepaintProgress(TProgressForm&) override {}
  void SetCursor(Cursor) override {}
  void ProcessMessages() override {}
  void WaitForMessages(MainThreadInbox& wake) override;
  int GridTextWidth(const std::string& text) override;

 private:
  void NoteNoWindows();
  std::string title_ = "Downloader";
};
