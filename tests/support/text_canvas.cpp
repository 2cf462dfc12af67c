/*
 * Interprets terminal output byte by byte and keeps the resulting screen as rows of cells. Write
 * sends plain characters to Put and finished escape sequences to Sequence; both work at the cursor
 * in row_ and column_, and Row adds lines as the cursor reaches them. Misbehaviour such as
 * overflow or an unknown sequence is noted in public fields for the test to check, and writing
 * goes on. ReadLine notes the prompt, then echoes the next scripted answer through Write.
 */
#include "support/text_canvas.h"

#include <algorithm>

namespace testing_support {

// Adds blank rows until r exists. A later call that adds rows can invalidate the returned
// reference.
std::vector<TextCanvas::Cell>& TextCanvas::Row(int r) {
  while (static_cast<int>(rows_.size()) <= r) rows_.emplace_back(static_cast<std::size_t>(width_));
  return rows_[static_cast<std::size_t>(r)];
}

void TextCanvas::Write(const std::string& bytes) {
  bytesWritten += bytes.size();
  for (char c : bytes) {
    // escape_ outlives the call, so a sequence split over two writes is still put together.
    if (!escape_.empty()) {
      escape_ += c;
      if (escape_.size() == 2 && c != '[') {
        unknownSequences.push_back(escape_);
        escape_.clear();
      } else if (escape_.size() > 2 && c >= 0x40 && c <= 0x7E) {
        // For ESC [ 2 K the parameters are "2" and the final byte is K.
        Sequence(escape_.substr(2, escape_.size() - 3), c);
        escape_.clear();
      }
      continue;
    }
    if (c == '\x1b') {
      escape_.assign(1, c);
    } else if (c == '\n') {  // the terminal's output processing makes it CR LF
      ++row_;
      column_ = 0;
      Row(row_);
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\a') {
      ++bells;
    } else {
      Put(c);
    }
  }
}

void TextCanvas::Put(char c) {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed and passing for
  // control codes.
  if (static_cast<unsigned char>(c) < 0x20) {
    unknownSequences.push_back(std::string(1, c));
    return;
  }
  // There is no wrapping: at width 80 the 80th character fills column 79, and the 81st is dropped
  // and sets overflow.
  if (column_ >= width_) {
    overflow = true;
    return;
  }
  Cell& cell = Row(row_)[static_cast<std::size_t>(column_)];
  cell.c = c;
  cell.dim = dim_;
  ++column_;
}

void TextCanvas::Sequence(const std::string& params, char final) {
  // A missing count or a 0 means 1, as in ANSI cursor moves.
  const int n = params.empty() || params[0] == '?' ? 1 : std::max(1, std::atoi(params.c_str()));
  // On an unstyled canvas any sequence is reported, yet still carried out.
  if (!styled_) unknownSequences.push_back(params + final);
  switch (final) {
    case 'A':
      ++cursorUps;
      if (row_ - n < 0) movedAboveTop = true;
      row_ = std::max(0, row_ - n);
      break;
    case 'K': {  // 2K: the whole line; K: from the cursor on
      std::vector<Cell>& r = Row(row_);
      const int from = params == "2" ? 0 : column_;
      for (int i = from; i < width_; ++i) r[static_cast<std::size_t>(i)] = Cell{};
      break;
    }
    case 'J':
      // Makes sure the cursor's row exists before rows_ is indexed directly.
      Row(row_);
      for (int i = column_; i < width_; ++i)
        rows_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(i)] = Cell{};
      rows_.resize(static_cast<std::size_t>(row_) + 1);
      break;
    case 'm': {
      std::size_t at = 0;
      // Runs once even for empty parameters, which reset dim; "0;2" first clears it, then sets it.
      do {
        const std::size_t end = params.find(';', at);
        const std::string p =
            params.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (p.empty() || p == "0" || p == "22") dim_ = false;
        if (p == "2") dim_ = true;
        at = end == std::string::npos ? end : end + 1;
      } while (at != std::string::npos);
      break;
    }
    case 'h':
    case 'l':
      if (params == "?25") {
        cursorVisible = final == 'h';
        break;
      }
      [[fallthrough]];
    default:
      unknownSequences.push_back(params + final);
  }
}

bool TextCanvas::ReadLine(std::string& line) {
  ++reads;
  const std::vector<std::string> lines = Lines();
  // Lines drops empty rows at the end, so the cursor may stand below the last one; the prompt is
  // then empty.
  prompts.push_back(row_ < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row_)]
                                                          : "");
  promptRows.push_back(row_);
  if (answers.empty()) return false;
  line = answers.front();
  answers.pop_front();
  const bool styled = styled_;
  styled_ = true;  // the echo is the terminal's own, not the program's writing
  Write(line + "\n");
  styled_ = styled;
  return true;
}

std::vector<std::string> TextCanvas::Lines() const {
  std::vector<std::string> out;
  for (const auto& r : rows_) {
    std::string s;
    for (const Cell& c : r) s += c.c;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    out.push_back(s);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string TextCanvas::Text() const {
  std::string out;
  for (const std::string& l : Lines()) out += l + "\n";
  return out;
}

bool TextCanvas::Dim(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= width_)
    return false;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].dim;
}

int TextCanvas::RowOf(const std::string& part, int from) const {
  const std::vector<std::string> lines = Lines();
  for (std::size_t i = static_cast<std::size_t>(std::max(0, from)); i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace testing_support
