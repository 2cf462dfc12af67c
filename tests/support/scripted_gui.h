// A stand-in for the toolkit that records what the program showed and answers the
// interactive questions from a script, so interactive paths run in-process.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "gui/info_window.h"
#include "gui/main_thread_inbox.h"
#include "gui/text_metrics.h"
#include "progress/progress_form.h"
#include "toolkit/toolkit.h"

namespace testing_support {

class ScriptedGui : public Toolkit {
 public:
  // What was shown, in order: "beep:48", "error:<text>", "message:<text>",
  // "open-dialog:<title>", "info:<title>", "progress-show", "progress-modal",
  // "progress-close", "cursor:hourglass", "cursor:default".
  std::vector<std::string> events;

  // Answers, taken front first; when empty the window counts as closed/cancelled.
  std::deque<std::string> openDialogAnswers;  // a path, or "" for cancel
  std::deque<int> infoWindowAnswers;          // kModalOk / kModalCancel
  // Runs during the modal choice with the form, returns the modal result.
  std::deque<std::function<int(TProgressForm&)>> progressModalActions;

  InfoWindowContent lastInfo;
  // Each repaint the form asked for: "window", "gauge:<slot>" or "tx".
  std::vector<std::string> repaints;

  void SetTitle(const std::string& title) override { events.push_back("title:" + title); }
  void Beep(std::uint32_t type) override { events.push_back("beep:" + std::to_string(type)); }
  void ShowErrorDialog(const std::string& text) override { events.push_back("error:" + text); }
  void ShowMessageBox(const std::string& text) override { events.push_back("message:" + text); }
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override {
    events.push_back("open-dialog:" + request.title);
    if (openDialogAnswers.empty() || openDialogAnswers.front().empty()) {
      if (!openDialogAnswers.empty()) openDialogAnswers.pop_front();
      return false;
    }
    chosen = openDialogAnswers.front();
    openDialogAnswers.pop_front();
    return true;
  }
  int ShowInfoWindow(const InfoWindowContent& content) override {
    lastInfo = content;
    events.push_back("info:" + InfoWindowTitle(content.company, content.product));
    if (infoWindowAnswers.empty()) return kModalCancel;
    const int answer = infoWindowAnswers.front();
    infoWindowAnswers.pop_front();
    return answer;
  }
  void ShowProgress(TProgressForm&) override { events.push_back("progress-show"); }
  int ShowProgressModal(TProgressForm& form) override {
    events.push_back("progress-modal");
    if (progressModalActions.empty()) return kModalCancel;
    auto action = std::move(progressModalActions.front());
    progressModalActions.pop_front();
    return action(form);
  }
  void CloseProgress(TProgressForm&) override { events.push_back("progress-close"); }
  void RepaintProgress(TProgressForm& form) override {
    switch (form.PendingRepaint) {
      case TProgressForm::RepaintPart::Gauge:
        repaints.push_back("gauge:" + std::to_string(form.PendingRepaintGauge));
        break;
      case TProgressForm::RepaintPart::TXStatus:
        repaints.push_back("tx");
        break;
      default:
        repaints.push_back("window");
    }
  }
  void SetCursor(Cursor cursor) override {
    events.push_back(cursor == Cursor::Hourglass ? "cursor:hourglass" : "cursor:default");
  }
  void ProcessMessages() override {}
  void WaitForMessages(MainThreadInbox& wake) override { wake.Wait(); }
  // The grid's font: the Sans Serif table unless a test sets a font of its own.
  std::function<int(const std::string&)> textWidth;
  int GridTextWidth(const std::string& text) override {
    return textWidth ? textWidth(text) : progress::SansSerifTextWidth(text);
  }
};

}  // namespace testing_support
