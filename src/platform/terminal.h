// The person's terminal, as the terminal presentation needs it: bytes out, lines in.
// Declared without any OS header; the controlling terminal of a POSIX process is one
// implementation, a text canvas in the tests another.
#pragma once

#include <string>

namespace platform {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Writes the bytes as they are (ANSI sequences included when Styled()).
  virtual void Write(const std::string& bytes) = 0;
  // One line typed by the person, without its line end, read with the terminal's own
  // echo and line editing. False at end of input (Ctrl+D on an empty line).
  virtual bool ReadLine(std::string& line) = 0;
  // Forgets what was typed ahead, so that an answer is given to the question on screen.
  virtual void DiscardTypeAhead() = 0;
  // Keys typed while a display is redrawn would break it up; their echo is off then.
  virtual void SetEcho(bool on) = 0;
  // Whether the terminal takes cursor moves and attributes (no TERM=dumb, no NO_COLOR).
  virtual bool Styled() const = 0;
  // Whether standard output is this terminal too: the status lines then land between
  // what is shown, so nothing already written may be drawn over.
  virtual bool ShowsStatusLines() const = 0;
  virtual int Columns() const = 0;
  // The lines the screen shows at once, so that what is longer can be paged.
  virtual int Rows() const = 0;
};

}  // namespace platform
