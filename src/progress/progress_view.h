// What the progress window's model asks of a toolkit: show, close and repaint the window
// it draws from the form, and measure the grid's text. Each toolkit implements it.
#pragma once

#include <string>

class TProgressForm;

class ProgressView {
 public:
  virtual ~ProgressView() = default;

  // Show without blocking, show modally (returns the modal result once the choice has
  // ended), hide, repaint at once. The form runs its own FormClose: after a modal show
  // returns, and before it asks for the hide.
  virtual void ShowProgress(TProgressForm& form) = 0;
  virtual int ShowProgressModal(TProgressForm& form) = 0;
  virtual void CloseProgress(TProgressForm& form) = 0;
  virtual void RepaintProgress(TProgressForm& form) = 0;

  // Text width in pixels of `text` in the progress grid's font.
  virtual int GridTextWidth(const std::string& text) = 0;
  // The height of a line of text in that font, as the message of the choice stacks its
  // lines (13 for "MS Sans Serif" at 8 points, three lines in the message's design height).
  virtual int GridLineHeight() { return 13; }
};
