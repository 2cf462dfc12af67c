// The tool's windows on the person's terminal, where no window system is reached but a
// terminal is: boxes for the dialogs, prompts for the answers, and the progress window
// drawn in place (or written once, line by line, on a terminal without cursor moves or
// one that shows the status lines too).
// Nothing of it goes to standard output, which carries the status lines alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "toolkit/toolkit.h"

class TerminalGui : public Toolkit {
 public:
  using Clock = std::function<std::uint32_t()>;
  using FileExists = std::function<bool(const std::string&)>;
  // Defaults: the tick counter and the file system.
  explicit TerminalGui(platform::Terminal& terminal, Clock clock = {}, FileExists exists = {});

  // A redrawn progress window waits at least this long between two gauge or indicator
  // redraws; the last step of a slot is always drawn.
  static constexpr std::uint32_t kRedrawIntervalMs = 50;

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
  void SetCursor(Cursor) override {}
  void ProcessMessages() override {}
  void WaitForMessages(MainThreadInbox& wake) override;
  int GridTextWidth(const std::string& text) override;
  bool TakesStatusLines() override { return terminal_.ShowsStatusLines(); }
  // Each line on lines of its own, wrapped at word boundaries; while a bar of the
  // progress window is being written, after the bar's line has ended.
  void ShowStatusLine(const std::string& line) override;
  std::string EndingNote(const std::string& text) override;

 private:
  // Everything else written while the progress window is up goes below it: the window's
  // last state is drawn first, and a later repaint starts a fresh copy.
  void LeaveProgress();
  // The progress window is drawn over itself only where nothing else lands between.
  bool Redraws() const;
  void DrawInPlace(TProgressForm& form);
  // `leaving`: something else is about to be written under the window.
  void WritePlainProgress(TProgressForm& form, bool leaving = false);
  std::string EndPlainBar();
  void WriteLines(const std::vector<std::string>& lines);
  void WriteHeldLines();
  // The lines before a prompt: all at once where they fit on the screen with the
  // prompt, otherwise a screenful at a time with a "more" prompt between (q skips the
  // rest).
  void WritePaged(const std::vector<std::string>& lines);
  bool Ask(const std::string& prompt, std::string& answer);
  void WaitForEnter();
  void ShowBox(const std::string& title, const std::string& text);

  platform::Terminal& terminal_;
  Clock clock_;
  FileExists exists_;
  std::string title_ = "Downloader";

  // The progress window on screen, if any.
  TProgressForm* shown_ = nullptr;
  int drawnLines_ = 0;              // lines of the copy drawn in place, counted up from the cursor
  std::vector<std::string> drawn_;  // what the last copy shows
  bool pending_ = false;            // a redraw was held back by the interval
  std::uint32_t lastDraw_ = 0;
  bool cursorHidden_ = false;
  // The plain copy: what has been written of it.
  bool plainScanning_ = false;
  bool plainGrid_ = false;
  int plainSlot_ = -1;      // the slot whose bar is being written
  int plainMarks_ = 0;      // its "#" written so far
  unsigned plainDone_ = 0;  // slots whose bar is complete
  // Status lines that came while a bar's line was open, as they are to be written.
  std::vector<std::string> heldLines_;
};
