#include "gui/info_window.h"

#include <algorithm>

#include "version.h"

namespace {

constexpr char kToolVersion[] = "v" DOWNLOADER_VERSION_TEXT;
constexpr char kVeltrane[] = "Veltrane, Inc.";
constexpr int kLabelLeft = 16;
constexpr int kFieldLeft = 90;
// The least room between a label's text and its field.
constexpr int kLabelGap = 4;
// The room a field's line keeps free of text, and the mark of a cut text.
constexpr int kFieldPadding = 4;
constexpr char kCutMark[] = "...";

}  // namespace

std::string InfoWindowTitle(const std::string& company, const std::string& product) {
  const std::string name =
      company == kVeltrane ? std::string(kVeltrane) + " - Quorvatrine" : company + " - " + product;
  return name + " Loader " + kToolVersion;
}

InfoForm::InfoForm(const InfoWindowContent& content, const TextWidth& labelWidth) {
  Caption = InfoWindowTitle(content.company, content.product);
  const struct {
    const char* caption;
    int width;  // the design width, the text's in the font the window was laid out in
  } labels[kLabels] = {{"Product:", 44},
                       {"Firmware:", 49},
                       {"Checksum:", 57},
                       {"Compile Date:", 70},
                       {"Notes:", 35}};
  int fieldLeft = kFieldLeft;
  for (int i = 0; i < kLabels; ++i) {
    Label& l = Labels[static_cast<std::size_t>(i)];
    l.caption = labels[i].caption;
    const int needed = labelWidth ? labelWidth(l.caption) + 1 : labels[i].width;
    l.rect = Rect{kLabelLeft, 16 + 24 * i, std::max(labels[i].width, needed), 17};
    // The Notes label stands above the memo, not beside a field.
    if (i < kFields) fieldLeft = std::max(fieldLeft, kLabelLeft + l.rect.width + kLabelGap);
  }
  const std::string* values[kFields] = {&content.product, &content.firmware, &content.checksum,
                                        &content.compileDate};
  const char* names[kFields] = {"Product", "Firmware", "Checksum", "CompileDate"};
  for (int i = 0; i < kFields; ++i) {
    Field& f = Fields[static_cast<std::size_t>(i)];
    f.name = names[i];
    f.text = *values[i];
    f.panel = Rect{kFieldLeft, 14 + 24 * i, 263, 19};
    f.edit = Rect{4, 2, 257, 16};
    f.shown = f.text;
    if (labelWidth && labelWidth(f.text) > f.edit.width - kFieldPadding) {
      std::string cut = f.text;
      while (!cut.empty() && labelWidth(cut + kCutMark) > f.edit.width - kFieldPadding)
        cut.pop_back();
      f.shown = cut + kCutMark;
    }
  }
  MemoText = content.message;
  // Labels wider than their design in the toolkit's font push the fields, and with them
  // the window, to the right, so that no label runs into its field.
  Widen(fieldLeft - kFieldLeft);
}

std::string InfoForm::WrapLines(const std::string& text, int width, const TextWidth& measure) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(text.find("\r\n", at), text.size());
    std::string rest = text.substr(at, end - at);
    while (measure(rest) > width) {
      // The longest run of whole words that fits, else as many characters as fit (one
      // at least, so that every line takes something).
      std::size_t take = 0;
      for (std::size_t k = 1; k < rest.size(); ++k) {
        if (rest[k] != ' ' && rest[k - 1] == ' ') {
          const std::size_t words = rest.find_last_not_of(' ', k - 1);
          if (words == std::string::npos) continue;
          if (measure(rest.substr(0, words + 1)) > width) break;
          take = k;
        }
      }
      std::size_t keep = take;
      if (take == 0) {
        take = 1;
        while (take < rest.size() && measure(rest.substr(0, take + 1)) <= width) ++take;
        keep = take;
      } else {
        keep = rest.find_last_not_of(' ', take - 1) + 1;
      }
      out += rest.substr(0, keep) + "\r\n";
      rest.erase(0, take);
    }
    out += rest;
    if (end == text.size()) break;
    out += "\r\n";
    at = end + 2;
  }
  return out;
}

void InfoForm::Widen(int by) {
  if (by <= 0) return;
  Form.width += by;
  for (Field& f : Fields) f.panel.left += by;
  Memo.width += by;
  DownloadButton.rect.left += by;
  CancelButton.rect.left += by;
}
