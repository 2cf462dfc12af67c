// A terminal for tests: a fixed-width text canvas that takes what the terminal
// presentation writes (text, line ends, the ANSI cursor moves and attributes it uses)
// as a terminal would, and answers its questions from a script. What it holds is what a
// person would read on the screen.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/terminal.h"

namespace testing_support {

class TextCanvas : public platform::Terminal {
 public:
  explicit TextCanvas(int width = 80, bool styled = true) : width_(width), styled_(styled) {}

  // The screen's height as the presentation is told it; the canvas itself keeps every
  // line, as a terminal's scrollback does.
  int rows = 200;

  // Answers, front first; once they are used up, the input has ended. Each answer is
  // echoed onto the canvas with its line end, as the terminal echoes what is typed.
  std::deque<std::string> answers;

  void Write(const std::string& bytes) override;
  bool ReadLine(std::string& line) override;
  void DiscardTypeAhead() override { ++discards; }
  void SetEcho(bool on) override { echo = on; }
  bool Styled() const override { return styled_; }
  bool ShowsStatusLines() const override { return showsStatusLines; }
  int Columns() const override { return width_; }
  int Rows() const override { return rows; }

  // The screen's lines, trailing blanks cut; the last line only if it holds something.
  std::vector<std::string> Lines() const;
  std::string Text() const;  // the lines joined with "\n"
  // Whether the character at (row, column) was written dim.
  bool Dim(int row, int column) const;
  // The first line from `from` on that holds `part`, or -1.
  int RowOf(const std::string& part, int from = 0) const;

  // What a person would notice: text written past the right edge, cursor moves above
  // the screen's top, sequences the canvas does not know.
  bool overflow = false;
  bool movedAboveTop = false;
  std::vector<std::string> unknownSequences;
  int bells = 0;
  int cursorUps = 0;
  int discards = 0;
  int reads = 0;
  bool echo = true;
  bool showsStatusLines = false;
  bool cursorVisible = true;
  std::size_t bytesWritten = 0;
  // Every prompt asked for, in order: the text of the cursor's line when a read began.
  std::vector<std::string> prompts;
  std::vector<int> promptRows;  // the cursor's row when each read began

 private:
  struct Cell {
    char c = ' ';
    bool dim = false;
  };
  void Put(char c);
  void Sequence(const std::string& params, char final);
  std::vector<Cell>& Row(int r);

  int width_;
  bool styled_;
  std::vector<std::vector<Cell>> rows_;
  int row_ = 0, column_ = 0;
  bool dim_ = false;
  std::string escape_;  // an unfinished escape sequence
};

}  // namespace testing_support
