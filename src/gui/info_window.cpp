#include "gui/info_window.h"

#include <algorithm>

#include "gui/text_metrics.h"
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
// The widest the window grows for its labels and values; a value that needs more is cut.
constexpr int kWidestForm = 640;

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
  }
  // A value wider than its field in the toolkit's font widens the fields, and with them
  // the window, as far as the widest window allows; beyond that it is cut.
  const int pushed = std::max(0, fieldLeft - kFieldLeft);
  int wider = 0;
  if (labelWidth) {
    for (const Field& f : Fields)
      wider = std::max(wider, labelWidth(f.text) + kFieldPadding - f.edit.width);
    wider = std::clamp(wider, 0, std::max(0, kWidestForm - Form.width - pushed));
  }
  for (Field& f : Fields) {
    f.panel.width += wider;
    f.edit.width += wider;
    if (labelWidth)
      f.shown = progress::CutToWidth(f.text, f.edit.width - kFieldPadding, labelWidth);
  }
  Form.width += wider;
  Memo.width += wider;
  DownloadButton.rect.left += wider;
  CancelButton.rect.left += wider;
  MemoText = content.message;
  // Labels wider than their design in the toolkit's font push the fields, and with them
  // the window, to the right, so that no label runs into its field.
  Widen(pushed);
}

std::string InfoForm::WrapLines(const std::string& text, int width, const TextWidth& measure) {
  return progress::WrapLines(text, width, measure);
}

void InfoForm::Widen(int by) {
  if (by <= 0) return;
  Form.width += by;
  for (Field& f : Fields) f.panel.left += by;
  Memo.width += by;
  DownloadButton.rect.left += by;
  CancelButton.rect.left += by;
}
