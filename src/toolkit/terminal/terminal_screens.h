// What the terminal presentation shows, as lines of text: the boxes, the information
// block, the progress window and the choice, and how a typed answer is read. Pure
// functions of the models, so that every screen can be checked on a text canvas.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/info_window.h"
#include "progress/progress_form.h"

namespace terminal {

// The widest box drawn; a narrower terminal gets narrower boxes.
inline constexpr int kMaxWidth = 80;
inline constexpr int kMinWidth = 40;
int BoxWidth(int columns);

// Attributes. Plain screens carry none of them.
struct Style {
  bool ansi = false;
  std::string Bold(const std::string& s) const;
  std::string Dim(const std::string& s) const;
  std::string Green(const std::string& s, bool bright) const;
  std::string Yellow(const std::string& s) const;
};

// A text from outside (an image's fields, a file name) made safe to show: control
// characters other than line breaks and tabs would move the cursor or change colours.
std::string Printable(const std::string& text);

// The text's own lines (CR LF or LF), tabs expanded to every eighth column, each line
// wrapped at word boundaries to `width`; a continuation starts under the text that
// followed the line's last tab (past a leading "- "), so help entries stay in their
// column, and a tabbed line that goes on with the sentence above (lower case after the
// tab) is wrapped together with it. A line of one repeated character (a rule) is cut to
// the width instead.
std::vector<std::string> WrapText(const std::string& text, int width);

// A status line as the terminal shows it, or a note: its own lines wrapped at word
// boundaries to `width`, a status line's continuations under the text after its
// "KIND:NNN-".
std::vector<std::string> StatusLineRows(const std::string& line, int width);

// A frame of `width` columns around the lines, the title in its top edge.
std::vector<std::string> FrameBox(const std::string& title, const std::vector<std::string>& lines,
                                  int width, const Style& style);

std::vector<std::string> InfoBlock(const InfoForm& form, int width, const Style& style);

// The grid rows that may be chosen, in order; the person types 1 for the first.
std::vector<int> ChoiceRows(const TProgressForm& form);

// The progress presentation: caption, "Port Status:" with "Scanning..." while the scan
// runs, the rows in view with the transmit mark beside the target, and one bar per slot.
std::vector<std::string> ProgressScreen(const TProgressForm& form, const Style& style);
// The port grid alone; with `numbered`, the rows that may be chosen carry their number
// and the others are dim, and every row is listed.
std::vector<std::string> GridLines(const TProgressForm& form, bool numbered, const Style& style);
// The choice presentation: the warning and the message, then the numbered grid.
std::vector<std::string> ChoiceScreen(const TProgressForm& form, int width, const Style& style);

// One slot's bar: label, bar and percentage.
inline constexpr int kBarWidth = 40;
std::string GaugeLabel(const std::string& label);
std::string BarText(const TProgressForm::Gauge& gauge, const Style& style);
std::string GaugeLine(const TProgressForm::Gauge& gauge, const Style& style);

// Answers.
// The information window's prompt: only y or yes downloads; anything else, an empty
// answer included, is the window's default, Cancel.
bool InfoAnswerIsDownload(const std::string& answer);
struct ChoiceAnswer {
  enum class Kind { Unit, Cancel, Invalid } kind = Kind::Invalid;
  int unit = 0;  // 1-based, for Kind::Unit
};
ChoiceAnswer ReadChoiceAnswer(const std::string& answer, int units);
// The path the open prompt's answer names: a relative name is looked for in the
// dialog's folder, then in the request's next directory, and taken in the dialog's
// folder when it is in neither; a name without extension for which no file exists gets
// the default extension. Empty when the answer is empty (the dialog was cancelled).
std::string OpenDialogPath(const std::string& answer, const OpenDialogRequest& request,
                           const std::function<bool(const std::string&)>& fileExists);

}  // namespace terminal
