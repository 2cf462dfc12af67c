/*
 * Turns forms and texts into rows of characters for TerminalGui to write, and typed answers into
 * choices and paths; nothing is kept between calls. Running text goes through Printable, is split
 * into lines, has its tabs expanded and is wrapped to a width, while the grid functions set a
 * form's cells in columns. Widths are counted in bytes before Style adds its escape codes, so
 * cutting and padding must come before styling. A typed number means the same unit on the screen
 * and in the answer because both take it from ChoiceRows.
 */
#include "toolkit/terminal/terminal_screens.h"

#include <algorithm>
#include <array>

#include "gui/info_window.h"
#include "platform/platform.h"
#include "progress/bar.h"
#include "progress/progress_form.h"

namespace terminal {
namespace {

constexpr int kTabStop = 8;
constexpr int kPrefixWidth = 4;  // the transmit mark or a unit's number
constexpr char kChoiceHint[] =
    "Here, type the number in [ ] before the desired unit and press Enter.";
constexpr int kGaugeLabelWidth = 16;
// The grid's shortest widths, in characters: what each column is designed to hold.
constexpr int kMinColumnWidth[5] = {6, 20, 8, 9, 5};

// The result has exactly `width` bytes, which keeps the bars of a table in line; a longer text is
// cut without a mark, so callers that want one call Fit first.
std::string Pad(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s.substr(0, static_cast<std::size_t>(width));
  return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

// Cut to the width; a cut text ends in "~" so that it does not read as complete.
std::string Fit(const std::string& s, int width) {
  if (static_cast<int>(s.size()) <= width) return s;
  if (width <= 0) return "";
  // The "~" takes the last place within the width: "abcdef" cut to 4 becomes "abc~", and a width
  // of 1 leaves "~" alone.
  return s.substr(0, static_cast<std::size_t>(width) - 1) + "~";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The "\n" that follows will end the line; ending it here too would put an empty line after
    // every "\r\n".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // Pushed even when empty, so an empty text gives one empty line and a closing line break gives
  // an empty last one.
  lines.push_back(line);
  return lines;
}

// Expands tabs; `hang` becomes the column where the text after the last tab begins
// (past its blanks and a leading "- ", as a help entry's description does), 0 without
// a tab.
std::string ExpandTabs(const std::string& line, int& hang) {
  std::string out;
  hang = 0;
  bool tabbed = false;
  for (char c : line) {
    if (c == '\t') {
      // At least one blank is written, even on a tab stop: after 2 characters a tab leads to
      // column 8, after 8 characters to column 16.
      do out += ' ';
      while (out.size() % kTabStop != 0);
      hang = static_cast<int>(out.size());
      tabbed = true;
    } else {
      out += c;
    }
  }
  if (tabbed) {
    const std::size_t text = out.find_first_not_of(' ', static_cast<std::size_t>(hang));
    if (text != std::string::npos) {
      hang = static_cast<int>(text);
      // For "-p", a tab and "- Port", the text begins in column 8 and the hang is 10, so wrapped
      // lines start under the "P".
      if (out.compare(text, 2, "- ") == 0) hang += 2;
    }
  }
  return out;
}

// A line under a tabbed entry that goes on with the entry's sentence (its text begins in
// lower case after a tab, and the line above ends mid-sentence) is part of the same
// description: joined to it, so that the whole is wrapped as one.
std::vector<std::string> JoinContinuations(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const std::size_t text = line.find_first_not_of("\t ");
    // The joined line keeps the first line's tab, so a third and later line can be joined in the
    // same way. The tab check also needs the raw text, which is why joining comes before
    // ExpandTabs.
    const bool continues = !out.empty() && !line.empty() && line[0] == '\t' &&
                           text != std::string::npos && line[text] >= 'a' && line[text] <= 'z' &&
                           out.back().find('\t') != std::string::npos && !out.back().empty() &&
                           std::string(".:!?").find(out.back().back()) == std::string::npos;
    if (continues)
      out.back() += " " + line.substr(text);
    else
      out.push_back(line);
  }
  return out;
}

// At least two characters, all the same and not blank, such as "-----".
bool IsRule(const std::string& line) {
  return line.size() > 1 &&
         std::all_of(line.begin(), line.end(), [&](char c) { return c == line[0] && c != ' '; });
}

// Appends to `out`; the first row starts without an indent and the following ones with `hang`
// blanks. The width must be at least 1, or the loop would take nothing off the rest.
void WrapLine(const std::string& line, int hang, int width, std::vector<std::string>& out) {
  if (static_cast<int>(line.size()) <= width) {
    out.push_back(line);
    return;
  }
  if (IsRule(line)) {
    // Cut instead of wrapped, since the remainder would stand as a stray stub on the next row.
    out.push_back(line.substr(0, static_cast<std::size_t>(width)));
    return;
  }
  // A deep hang would leave a narrow strip for the text. Dropping it also keeps the room at 1 or
  // more, so each turn of the loop makes progress.
  if (hang > width / 2) hang = 0;
  std::string rest = line;
  std::string indent;
  while (static_cast<int>(indent.size() + rest.size()) > width) {
    // The search below starts at index `room` itself, so a word that ends exactly at the edge
    // stays whole: "alpha beta" at width 5 gives "alpha" and "beta".
    const int room = width - static_cast<int>(indent.size());
    // The last blank within the room ends the piece; a word longer than the room is cut.
    std::size_t cut = rest.rfind(' ', static_cast<std::size_t>(room));
    // A blank inside the line's own indentation is no place to break, as the piece before it would
    // be an empty row.
    const std::size_t textStart = rest.find_first_not_of(' ');
    if (cut == std::string::npos || cut == 0 || (textStart != std::string::npos && cut < textStart))
      cut = static_cast<std::size_t>(room);
    std::string piece = rest.substr(0, cut);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    out.push_back(indent + piece);
    rest = rest.substr(cut);
    const std::size_t next = rest.find_first_not_of(' ');
    rest = next == std::string::npos ? "" : rest.substr(next);
    indent = std::string(static_cast<std::size_t>(hang), ' ');
    // Only blanks were left; going on would add a row holding nothing but the indent.
    if (rest.empty()) return;
  }
  out.push_back(indent + rest);
}

// The character widths of the grid's shown columns (0 for a hidden one): each at least
// its design width, widened for longer cells while the table fits in the widest box.
std::array<int, 5> ColumnWidths(const TProgressForm& form) {
  std::array<int, 5> widths{};
  for (int c = 0; c < 5; ++c) {
    // A width of 0 is the sign by which RuleLine and RowText leave the column out.
    if (form.ColWidths[static_cast<std::size_t>(c)] <= 0) continue;
    int w = std::max(kMinColumnWidth[c], static_cast<int>(form.Cell(c, 0).size()));
    for (int r = 1; r < form.RowCount(); ++r)
      w = std::max(w, static_cast<int>(Printable(form.Cell(c, r)).size()));
    widths[static_cast<std::size_t>(c)] = w;
  }
  // Each shown column takes its text, a blank on either side and a bar.
  auto total = [&] {
    // The prefix and the leftmost bar come first. With all five columns at their shortest the sum
    // is 5 + 48 + 15 = 68.
    int t = kPrefixWidth + 1;
    for (int w : widths)
      if (w > 0) t += w + 3;
    return t;
  };
  // Only the device names run long (a product name, a port that cannot be opened).
  widths[1] = std::max(kMinColumnWidth[1], widths[1] - std::max(0, total() - kMaxWidth));
  // These give way only for what is still over after the device names have shrunk. total() reads
  // the widths afresh, so what one column gives up is no longer asked of the next.
  for (int c : {0, 2, 3, 4}) {
    const int over = total() - kMaxWidth;
    if (over <= 0) break;
    int& w = widths[static_cast<std::size_t>(c)];
    if (w > 0) w = std::max(kMinColumnWidth[c], w - over);
  }
  return widths;
}

// The two extra dashes stand for the blanks around a cell in RowText, which puts each "+" in line
// with a bar.
std::string RuleLine(const std::array<int, 5>& widths) {
  std::string line = std::string(kPrefixWidth, ' ') + "+";
  for (int w : widths)
    if (w > 0) line += std::string(static_cast<std::size_t>(w) + 2, '-') + "+";
  return line;
}

// Returned without the prefix and without styling, so that GridLines can put a mark or number
// before it and style the padded row as a whole.
std::string RowText(const TProgressForm& form, int row, const std::array<int, 5>& widths) {
  std::string line = "|";
  for (int c = 0; c < 5; ++c) {
    const int w = widths[static_cast<std::size_t>(c)];
    if (w > 0) line += " " + Pad(Fit(Printable(form.Cell(c, row)), w), w) + " |";
  }
  return line;
}

}  // namespace

// A terminal narrower than kMinWidth still gets a box of that width.
int BoxWidth(int columns) { return std::clamp(columns, kMinWidth, kMaxWidth); }

// The codes take no room on the screen but do count in size(), so a styled string must not go
// through Pad, Fit or WrapLine afterwards.
std::string Style::Bold(const std::string& s) const { return ansi ? "\x1b[1m" + s + "\x1b[0m" : s; }
std::string Style::Dim(const std::string& s) const { return ansi ? "\x1b[2m" + s + "\x1b[0m" : s; }
std::string Style::Green(const std::string& s, bool bright) const {
  return ansi ? std::string(bright ? "\x1b[92m" : "\x1b[32m") + s + "\x1b[0m" : s;
}
std::string Style::Yellow(const std::string& s) const {
  return ansi ? "\x1b[1;33m" + s + "\x1b[0m" : s;
}

// Each byte gives exactly one byte, so lengths measured before and after agree. An escape byte in
// a file or device name becomes "?" and starts no terminal sequence; line breaks and tabs stay for
// the wrapping to handle.
std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where char is signed, bytes above 0x7F would compare as negative and be replaced; unsigned,
    // they pass unchanged.
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = c >= 0x20 ? c != 0x7F : (c == '\r' || c == '\n' || c == '\t');
    out += keep ? ch : '?';
  }
  return out;
}

// An empty text still gives one empty row.
std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> out;
  for (const std::string& raw : JoinContinuations(SplitLines(Printable(text)))) {
    int hang = 0;
    const std::string line = ExpandTabs(raw, hang);
    WrapLine(line, hang, width, out);
  }
  return out;
}

// Unlike WrapText, it joins no lines and ignores the hang of tabs: each line of the status text
// begins a row of its own.
std::vector<std::string> StatusLineRows(const std::string& line, int width) {
  // "ERR:025-": a prefix, three digits and a hyphen.
  const bool coded =
      line.size() > 8 && line[3] == ':' && line[7] == '-' &&
      std::all_of(line.begin() + 4, line.begin() + 7, [](char c) { return c >= '0' && c <= '9'; });
  std::vector<std::string> out;
  for (const std::string& raw : SplitLines(Printable(line))) {
    int ignored = 0;
    // The hang of 8 is the length of the code, so the rest of a long message stands under its
    // first word. On a width below 16 WrapLine drops it.
    WrapLine(ExpandTabs(raw, ignored), coded ? 8 : 0, width, out);
  }
  return out;
}

std::vector<std::string> FrameBox(const std::string& title, const std::vector<std::string>& lines,
                                  int width, const Style& style) {
  const int inner = width - 4;
  std::vector<std::string> out;
  // Six places go to the corners, the first dash, the two blanks around the caption and one dash
  // after it, so the longest caption still fits the edge.
  const std::string caption = Fit(Printable(title), width - 6);
  std::string top = "+-";
  if (!caption.empty()) top += " " + style.Bold(caption) + " ";
  // Counted from the bare caption, since `top` may already hold the codes for bold. With width 40
  // and "Error", 9 places are used, 30 dashes follow and the corner makes 40.
  const int used = 2 + (caption.empty() ? 0 : static_cast<int>(caption.size()) + 2);
  top += std::string(static_cast<std::size_t>(std::max(0, width - used - 1)), '-') + "+";
  out.push_back(top);
  // Pad would cut a longer line, so callers wrap to `width - 4` beforehand.
  for (const std::string& line : lines) out.push_back("| " + Pad(line, inner) + " |");
  out.push_back("+" + std::string(static_cast<std::size_t>(width) - 2, '-') + "+");
  return out;
}

std::vector<std::string> InfoBlock(const InfoForm& form, int width, const Style& style) {
  const int inner = width - 4;
  constexpr int kLabel = 15;
  std::vector<std::string> body;
  auto field = [&](const std::string& label, const std::string& value) {
    // The label stands on the first row alone and further rows are indented under the value. An
    // empty value still gives one row, so its label is shown.
    std::vector<std::string> wrapped = WrapText(value, inner - kLabel);
    for (std::size_t i = 0; i < wrapped.size(); ++i)
      body.push_back(Pad(i == 0 ? label : "", kLabel) + wrapped[i]);
  };
  for (int i = 0; i < InfoForm::kFields; ++i)
    field(form.Labels[static_cast<std::size_t>(i)].caption,
          form.Fields[static_cast<std::size_t>(i)].text);
  // The label after those of the fields is the memo's heading.
  body.push_back(form.Labels[InfoForm::kFields].caption);
  if (!form.MemoText.empty()) {
    for (const std::string& line : WrapText(form.MemoText, inner - 2)) body.push_back("  " + line);
  }
  return FrameBox(form.Caption, body, width, style);
}

// Row 0 holds the headings. The position in this list plus one is the number shown and typed, so
// ShowProgressModal must look an answer up in the same list.
std::vector<int> ChoiceRows(const TProgressForm& form) {
  std::vector<int> rows;
  for (int r = 1; r < form.RowCount(); ++r)
    if (form.RowSelectable(r)) rows.push_back(r);
  return rows;
}

std::vector<std::string> GridLines(const TProgressForm& form, bool numbered, const Style& style) {
  const std::array<int, 5> widths = ColumnWidths(form);
  std::vector<std::string> out;
  const std::string rule = RuleLine(widths);
  out.push_back(rule);
  out.push_back(std::string(kPrefixWidth, ' ') + style.Bold(RowText(form, 0, widths)));
  out.push_back(rule);
  const int dataRows = form.RowCount() - 1;
  // The numbered grid lists all rows, so that those scrolled out of the window can be chosen too;
  // otherwise the window's own view is followed. Without data rows `last` is 0 and the loop writes
  // nothing.
  int first = 1, last = form.RowCount() - 1;
  if (!numbered && form.ScrollBarShown()) {
    first = form.TopRow();
    last = form.LastRowInView();
  }
  // No row has the number -1, so the numbered grid never shows the transmit mark.
  const int txRow = numbered ? -1 : form.TXStatusRow();
  const std::vector<int> units = ChoiceRows(form);
  for (int r = first; r <= last; ++r) {
    const std::string text = RowText(form, r, widths);
    if (numbered) {
      const auto at = std::find(units.begin(), units.end(), r);
      if (at != units.end()) {
        // With rows 2 and 5 selectable, row 5 is shown as "[2]".
        out.push_back(Pad("[" + std::to_string(at - units.begin() + 1) + "]", kPrefixWidth) + text);
      } else {
        out.push_back(std::string(kPrefixWidth, ' ') + style.Dim(text));
      }
    } else if (r == txRow) {
      const bool lime = form.TXStatusColor == TProgressForm::kLime;
      // The blank, the star and two blanks fill the prefix's four places; they are written out
      // because Pad would count the colour codes.
      out.push_back(" " + style.Green("*", lime) + "  " + text);
    } else {
      out.push_back(std::string(kPrefixWidth, ' ') + text);
    }
  }
  out.push_back(rule);
  // Says which part is shown when rows are left out, counting data rows without the heading.
  if (first > 1 || last < form.RowCount() - 1) {
    out.push_back(std::string(kPrefixWidth, ' ') + "rows " + std::to_string(first) + "-" +
                  std::to_string(last) + " of " + std::to_string(dataRows));
  }
  return out;
}

std::string GaugeLabel(const std::string& label) { return Pad(Printable(label), kGaugeLabelWidth); }

std::string BarText(const TProgressForm::Gauge& gauge, const Style& style) {
  // Must lie between 0 and kBarWidth: the empty part is the difference, and a negative one would
  // turn into a huge length.
  const int filled = gauge.Filled(kBarWidth);
  return "[" +
         style.Green(std::string(static_cast<std::size_t>(filled), progress::kFilledMark), false) +
         style.Dim(
             std::string(static_cast<std::size_t>(kBarWidth - filled), progress::kEmptyMark)) +
         "]";
}

std::string GaugeLine(const TProgressForm::Gauge& gauge, const Style& style) {
  return std::string(kPrefixWidth, ' ') + GaugeLabel(gauge.label) + " " + BarText(gauge, style) +
         " " + progress::PercentText(gauge.Percent());
}

// One entry has to be one line on the screen, because DrawInPlace moves the cursor up by the
// number of entries.
std::vector<std::string> ProgressScreen(const TProgressForm& form, const Style& style) {
  std::vector<std::string> out;
  out.push_back(style.Bold(form.Caption));
  std::string status = form.PortStatusCaption;
  // Sharing the status line keeps the number of lines the same when the scan's caption comes or
  // goes, so DrawInPlace can still rewrite just the changed lines.
  if (form.ScanningTextVisible) status += "  " + style.Bold(form.ScanningCaption);
  out.push_back(status);
  for (std::string& line : GridLines(form, false, style)) out.push_back(std::move(line));
  if (form.DownloadStatusVisible) {
    out.push_back(form.DownloadStatusCaption);
    for (const TProgressForm::Gauge& g : form.Slots)
      if (g.visible) out.push_back(GaugeLine(g, style));
  }
  return out;
}

std::vector<std::string> ChoiceScreen(const TProgressForm& form, int width, const Style& style) {
  std::vector<std::string> out;
  out.push_back(style.Bold(form.Caption));
  if (form.WarningImageVisible || form.EMessageVisible) {
    // The warning sign and its blank take the same four places as the indent of the following
    // rows.
    const std::vector<std::string> message = WrapText(form.EMessageText, width - kPrefixWidth);
    for (std::size_t i = 0; i < message.size(); ++i)
      out.push_back((i == 0 ? style.Yellow("/!\\") + " " : std::string(kPrefixWidth, ' ')) +
                    message[i]);
  }
  // The window's words speak of clicks; here the answer is typed.
  for (const std::string& line : WrapText(kChoiceHint, width - kPrefixWidth))
    out.push_back(std::string(kPrefixWidth, ' ') + line);
  out.push_back(form.PortStatusCaption);
  for (std::string& line : GridLines(form, true, style)) out.push_back(std::move(line));
  return out;
}

// Blanks are dropped wherever they stand and case is ignored; anything but "y" or "yes", an empty
// answer included, means no.
bool InfoAnswerIsDownload(const std::string& answer) {
  std::string a;
  for (char c : answer)
    if (c != ' ' && c != '\t' && c != '\r')
      a += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return a == "y" || a == "yes";
}

// A kind is set here only for "q" or a number within 1 to `units`; ShowProgressModal asks again
// when it finds neither.
ChoiceAnswer ReadChoiceAnswer(const std::string& answer, int units) {
  std::string a;
  for (char c : answer)
    if (c != ' ' && c != '\t' && c != '\r') a += c;
  ChoiceAnswer result;
  if (a == "q" || a == "Q") {
    result.kind = ChoiceAnswer::Kind::Cancel;
    return result;
  }
  // std::stoi throws on an empty string and on a number too large for int; three digits at most
  // rule out both. Leading zeros pass, so "007" is unit 7.
  if (a.empty() || a.size() > 3 ||
      !std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return result;
  const int n = std::stoi(a);
  if (n >= 1 && n <= units) {
    result.kind = ChoiceAnswer::Kind::Unit;
    result.unit = n;
  }
  return result;
}

namespace {

// The system's own delimiters, and "/" everywhere, which every system's files take.
bool IsSeparator(char c) { return c == '/' || platform::IsPathDelimiter(c); }

}  // namespace

std::string OpenDialogPath(const std::string& answer, const OpenDialogRequest& request,
                           const std::function<bool(const std::string&)>& fileExists) {
  const std::size_t begin = answer.find_first_not_of(" \t\r");
  // ShowOpenDialog takes the empty path as a cancelled dialog.
  if (begin == std::string::npos) return "";
  const std::size_t end = answer.find_last_not_of(" \t\r");
  std::string name = answer.substr(begin, end - begin + 1);

  // The extension is what follows a full stop in the last part of the name.
  std::size_t lastPart = 0;
  // Full stops in folder names must not count: "v1.2/image" has no extension, while "image." has
  // one, if empty.
  for (std::size_t i = 0; i < name.size(); ++i)
    if (IsSeparator(name[i])) lastPart = i + 1;
  const bool hasExtension = name.find('.', lastPart) != std::string::npos;
  std::vector<std::string> forms = {name};
  // The extension is appended as it is, so it has to bring its own full stop.
  if (!hasExtension) forms.push_back(name + request.defaultExtension);

  // The dialog's folder first, then where relative names are looked for next; a name
  // found nowhere is taken in the dialog's folder, with the extension when it has none.
  const bool absolute = IsSeparator(name[0]) || (name.size() > 1 && name[1] == ':');
  // A single empty folder leaves an absolute name as it was typed.
  std::vector<std::string> folders = {""};
  if (!absolute) {
    folders = {request.initialDirectory};
    if (!request.nextDirectory.empty()) folders.push_back(request.nextDirectory);
  }
  for (std::string& folder : folders) {
    if (!folder.empty() && !IsSeparator(folder.back())) folder += '/';
  }
  // Both forms are tried in one folder before the next: for "fw" and ".bin", first "fw" and
  // "fw.bin" in the dialog's folder, then the same two in the next one.
  for (const std::string& folder : folders) {
    for (const std::string& form : forms) {
      if (fileExists(folder + form)) return folder + form;
    }
  }
  // This path may name no existing file; the caller gets it all the same.
  return folders.front() + forms.back();
}

}  // namespace terminal
