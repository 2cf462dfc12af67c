#include "toolkit/terminal/terminal_gui.h"

#include <algorithm>

#include "gui/info_window.h"
#include "gui/main_thread_inbox.h"
#include "gui/text_metrics.h"
#include "platform/platform.h"
#include "progress/bar.h"
#include "progress/progress_form.h"
#include "toolkit/terminal/terminal_screens.h"

namespace {

constexpr std::uint32_t kExclamation = 0x30;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kPressEnter[] = "Press Enter to continue.";
constexpr char kMore[] = "-- More: Enter, or q to skip to the end -- ";
// Where the screen is smaller than this, pages are still this long.
constexpr int kMinPageRows = 4;

bool SlotDone(unsigned done, int slot) { return (done >> slot) & 1u; }

}  // namespace

TerminalGui::TerminalGui(platform::Terminal& terminal, Clock clock, FileExists exists)
    : terminal_(terminal), clock_(std::move(clock)), exists_(std::move(exists)) {
  if (!clock_) clock_ = [] { return platform::TickCount(); };
  if (!exists_) exists_ = [](const std::string& name) { return platform::FileExists(name); };
}

bool TerminalGui::Redraws() const {
  // On a narrower terminal the window's lines would wrap, and the lines to go back over
  // could no longer be counted.
  return terminal_.Styled() && !terminal_.ShowsStatusLines() &&
         terminal_.Columns() >= terminal::kMaxWidth;
}

void TerminalGui::Beep(std::uint32_t type) {
  if (type == kExclamation) terminal_.Write("\a");
}

void TerminalGui::WriteLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  terminal_.Write(out);
}

void TerminalGui::ShowStatusLine(const std::string& line) {
  const std::vector<std::string> rows = terminal::StatusLineRows(line, terminal_.Columns());
  if (shown_ != nullptr && plainSlot_ >= 0) {
    heldLines_.insert(heldLines_.end(), rows.begin(), rows.end());
    return;
  }
  WriteLines(rows);
}

void TerminalGui::WriteHeldLines() {
  if (heldLines_.empty()) return;
  WriteLines(heldLines_);
  heldLines_.clear();
}

std::string TerminalGui::EndingNote(const std::string& text) {
  // The signal's echo (^C) may stand after the last thing drawn: the note starts below.
  std::string note = "\n";
  for (const std::string& row : terminal::StatusLineRows(text, terminal_.Columns()))
    note += row + "\n";
  return note;
}

void TerminalGui::WritePaged(const std::vector<std::string>& lines) {
  // What the person must read before answering stays on the screen with the question:
  // one line is kept for the prompt that follows, and what does not fit comes in pages.
  const std::size_t page = static_cast<std::size_t>(std::max(terminal_.Rows(), kMinPageRows)) - 1;
  std::size_t at = 0;
  while (lines.size() - at > page) {
    WriteLines(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                        lines.begin() + static_cast<std::ptrdiff_t>(at + page)));
    at += page;
    std::string answer;
    const bool more = Ask(kMore, answer) && answer.find_first_of("qQ") == std::string::npos;
    // The prompt gives way to the next page, so that a page fills the screen.
    if (terminal_.Styled()) terminal_.Write("\x1b[1A\x1b[2K");
    if (!more) return;
  }
  WriteLines(
      std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end()));
}

bool TerminalGui::Ask(const std::string& prompt, std::string& answer) {
  LeaveProgress();
  terminal_.DiscardTypeAhead();
  terminal_.Write(prompt);
  if (terminal_.ReadLine(answer)) return true;
  // End of input leaves the cursor behind the prompt.
  terminal_.Write("\n");
  answer.clear();
  return false;
}

void TerminalGui::WaitForEnter() {
  std::string ignored;
  Ask(kPressEnter, ignored);
}

void TerminalGui::ShowBox(const std::string& title, const std::string& text) {
  LeaveProgress();
  const terminal::Style style{terminal_.Styled()};
  const int width = terminal::BoxWidth(terminal_.Columns());
  WritePaged(terminal::FrameBox(title, terminal::WrapText(text, width - 4), width, style));
  WaitForEnter();
}

void TerminalGui::ShowErrorDialog(const std::string& text) { ShowBox("Error", text); }

void TerminalGui::ShowMessageBox(const std::string& text) { ShowBox(title_, text); }

bool TerminalGui::ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) {
  LeaveProgress();
  const terminal::Style style{terminal_.Styled()};
  WritePaged(
      {style.Bold(request.title), "Folder: " + terminal::Printable(request.initialDirectory),
       "A name without extension gets " + request.defaultExtension + "; an empty answer cancels."});
  std::string answer;
  if (!Ask("File name: ", answer)) return false;
  const std::string path = terminal::OpenDialogPath(answer, request, exists_);
  if (path.empty()) return false;
  chosen = path;
  return true;
}

int TerminalGui::ShowInfoWindow(const InfoWindowContent& content) {
  LeaveProgress();
  const terminal::Style style{terminal_.Styled()};
  WritePaged(
      terminal::InfoBlock(InfoForm(content), terminal::BoxWidth(terminal_.Columns()), style));
  std::string answer;
  if (!Ask("Download? [y/N] ", answer)) return kModalCancel;
  return terminal::InfoAnswerIsDownload(answer) ? kModalOk : kModalCancel;
}

void TerminalGui::ShowProgress(TProgressForm& form) {
  LeaveProgress();
  shown_ = &form;
  drawnLines_ = 0;
  drawn_.clear();
  plainScanning_ = plainGrid_ = false;
  plainSlot_ = -1;
  plainMarks_ = 0;
  plainDone_ = 0;
  terminal_.SetEcho(false);
  if (Redraws()) {
    DrawInPlace(form);
  } else {
    terminal_.Write(form.Caption + "\n");
  }
}

int TerminalGui::ShowProgressModal(TProgressForm& form) {
  LeaveProgress();
  const terminal::Style style{terminal_.Styled()};
  const int width = terminal::BoxWidth(terminal_.Columns());
  WritePaged(terminal::ChoiceScreen(form, width, style));
  const std::vector<int> rows = terminal::ChoiceRows(form);
  const int units = static_cast<int>(rows.size());
  const std::string prompt = "Download to unit [1-" + std::to_string(units) + "], or q to cancel: ";
  for (;;) {
    std::string answer;
    if (!Ask(prompt, answer)) return kModalCancel;
    const terminal::ChoiceAnswer choice = terminal::ReadChoiceAnswer(answer, units);
    if (choice.kind == terminal::ChoiceAnswer::Kind::Cancel) return kModalCancel;
    if (choice.kind == terminal::ChoiceAnswer::Kind::Unit) {
      // The number stands for a click on that row; the window's rules judge it.
      const int row = rows[static_cast<std::size_t>(choice.unit - 1)];
      form.ChooseRow(row);
      if (form.DownloadButtonEnabled) return kModalRetry;
    }
    terminal_.Write("Type a number from 1 to " + std::to_string(units) + ", or q.\n");
  }
}

void TerminalGui::CloseProgress(TProgressForm& form) {
  if (shown_ == &form) LeaveProgress();
  shown_ = nullptr;
  terminal_.SetEcho(true);
}

void TerminalGui::RepaintProgress(TProgressForm& form) {
  if (shown_ != &form) return;
  if (!Redraws()) {
    WritePlainProgress(form);
    return;
  }
  const bool lastStep = form.PendingRepaint == TProgressForm::RepaintPart::Gauge &&
                        form.PendingRepaintGauge >= 0 &&
                        form.PendingRepaintGauge < TProgressForm::kSlots &&
                        form.Slots[static_cast<std::size_t>(form.PendingRepaintGauge)].Full();
  const bool part = form.PendingRepaint != TProgressForm::RepaintPart::Window;
  if (part && !lastStep && drawnLines_ > 0 && clock_() - lastDraw_ < kRedrawIntervalMs) {
    pending_ = true;
    return;
  }
  DrawInPlace(form);
}

void TerminalGui::DrawInPlace(TProgressForm& form) {
  const terminal::Style style{true};
  std::vector<std::string> lines = terminal::ProgressScreen(form, style);
  pending_ = false;
  // The window's last state may already stand above something written since.
  if (lines == drawn_) return;
  std::string out;
  if (!cursorHidden_) {
    out += kHideCursor;
    cursorHidden_ = true;
  }
  // Over the copy on screen only the lines that changed are written again, so that a
  // slow terminal line is not flooded while slots go out.
  const bool overwrite = drawnLines_ > 0 && drawnLines_ == static_cast<int>(lines.size());
  if (drawnLines_ > 0) out += "\r\x1b[" + std::to_string(drawnLines_) + "A";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (overwrite && lines[i] == drawn_[i])
      out += "\n";
    else
      out += "\x1b[2K" + lines[i] + "\n";
  }
  if (!overwrite) out += "\x1b[J";
  terminal_.Write(out);
  drawnLines_ = static_cast<int>(lines.size());
  drawn_ = std::move(lines);
  lastDraw_ = clock_();
}

std::string TerminalGui::EndPlainBar() {
  if (shown_ == nullptr || plainSlot_ < 0) return "";
  // A bar broken off ends at its percentage, on a line of its own.
  const TProgressForm::Gauge& g = shown_->Slots[static_cast<std::size_t>(plainSlot_)];
  plainSlot_ = -1;
  return std::string(static_cast<std::size_t>(terminal::kBarWidth - plainMarks_),
                     progress::kEmptyMark) +
         progress::BarEnd(g.Percent()) + "\n";
}

void TerminalGui::WritePlainProgress(TProgressForm& form, bool leaving) {
  const terminal::Style plain{false};
  std::string out;
  // The scan's caption on a line of its own, so that it does not read as the caption of
  // the grid written under it once the scan has filled it. The grid is written once: with
  // the transmit mark beside the target, or before anything else is written under it.
  if (form.ScanningTextVisible && !plainScanning_) {
    out += form.ScanningCaption + "\n";
    plainScanning_ = true;
  }
  if (!form.ScanningTextVisible && plainScanning_ && !plainGrid_ &&
      (form.TXStatusVisible || leaving)) {
    out += form.PortStatusCaption + "\n";
    for (const std::string& line : terminal::GridLines(form, false, plain)) out += line + "\n";
    if (form.DownloadStatusVisible) out += form.DownloadStatusCaption + "\n";
    plainGrid_ = true;
  }
  // A bar grows by appending marks to its line; nothing already written moves.
  const int slot = form.PendingRepaintGauge;
  if (form.PendingRepaint == TProgressForm::RepaintPart::Gauge && slot >= 0 &&
      slot < TProgressForm::kSlots && !SlotDone(plainDone_, slot)) {
    const TProgressForm::Gauge& g = form.Slots[static_cast<std::size_t>(slot)];
    if (plainSlot_ != slot) {
      out += EndPlainBar();
      out += "    " + terminal::GaugeLabel(g.label) + " [";
      plainSlot_ = slot;
      plainMarks_ = 0;
    }
    const int marks = g.Filled(terminal::kBarWidth);
    if (marks > plainMarks_)
      out += std::string(static_cast<std::size_t>(marks - plainMarks_), progress::kFilledMark);
    plainMarks_ = std::max(plainMarks_, marks);
    if (g.Full()) {
      out += progress::BarEnd(g.Percent()) + "\n";
      plainDone_ |= 1u << slot;
      plainSlot_ = -1;
    }
  }
  if (!out.empty()) terminal_.Write(out);
  if (plainSlot_ < 0) WriteHeldLines();
}

void TerminalGui::LeaveProgress() {
  if (shown_ != nullptr) {
    if (Redraws()) {
      if (pending_) DrawInPlace(*shown_);
      drawnLines_ = 0;
    } else {
      WritePlainProgress(*shown_, true);
      const std::string end = EndPlainBar();
      if (!end.empty()) terminal_.Write(end);
    }
  }
  WriteHeldLines();
  if (cursorHidden_) {
    terminal_.Write(kShowCursor);
    cursorHidden_ = false;
  }
}

void TerminalGui::WaitForMessages(MainThreadInbox& wake) { wake.Wait(); }

int TerminalGui::GridTextWidth(const std::string& text) {
  return progress::SansSerifTextWidth(text);
}
