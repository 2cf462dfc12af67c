// A toolkit made at the first call that needs one. A batch run that shows nothing never
// connects to a display or starts a toolkit; the title and the cursor asked for before
// then are handed on when the toolkit is made.
#pragma once

#include <functional>
#include <memory>

#include "toolkit/toolkit.h"

class DeferredGui : public Toolkit {
 public:
  using Factory = std::function<std::unique_ptr<Toolkit>()>;
  explicit DeferredGui(Factory factory) : factory_(std::move(factory)) {}

  // Whether the toolkit has been made (for tests and measurements).
  bool Made() const { return real_ != nullptr; }

  void SetTitle(const std::string& title) override;
  void Beep(std::uint32_t type) override { Real().Beep(type); }
  void ShowErrorDialog(const std::string& text) override { Real().ShowErrorDialog(text); }
  void ShowMessageBox(const std::string& text) override { Real().ShowMessageBox(text); }
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override {
    return Real().ShowOpenDialog(request, chosen);
  }
  int ShowInfoWindow(const InfoWindowContent& content) override {
    return Real().ShowInfoWindow(content);
  }
  void ShowProgress(TProgressForm& form) override { Real().ShowProgress(form); }
  int ShowProgressModal(TProgressForm& form) override { return Real().ShowProgressModal(form); }
  // Without a toolkit no window was shown, so there is nothing to close or repaint.
  void CloseProgress(TProgressForm& form) override {
    if (real_) real_->CloseProgress(form);
  }
  void RepaintProgress(TProgressForm& form) override {
    if (real_) real_->RepaintProgress(form);
  }
  void SetCursor(Cursor cursor) override;
  void ProcessMessages() override {
    if (real_) real_->ProcessMessages();
  }
  void WaitForMessages(MainThreadInbox& wake) override;
  int GridTextWidth(const std::string& text) override { return Real().GridTextWidth(text); }
  int GridLineHeight() override { return Real().GridLineHeight(); }
  // Before a toolkit exists no window is on the screen to keep the lines out of.
  bool TakesStatusLines() override { return real_ && real_->TakesStatusLines(); }
  void ShowStatusLine(const std::string& line) override {
    if (real_) real_->ShowStatusLine(line);
  }
  std::string EndingNote(const std::string& text) override {
    return real_ ? real_->EndingNote(text) : Toolkit::EndingNote(text);
  }

 private:
  Toolkit& Real();

  Factory factory_;
  std::unique_ptr<Toolkit> real_;
  std::string title_;
  bool titleSet_ = false;
  Cursor cursor_ = Cursor::Default;
};
