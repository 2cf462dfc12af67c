// The information window: what it shows (InfoWindowContent; image/ fills it from an
// image, MakeInfoWindowContent) and its model (InfoForm): the caption, every place and
// size and the rules of its layout. Portable; each toolkit draws the model and forwards
// Download, Cancel and the close box.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "gui/rect.h"

struct InfoWindowContent {
  std::string company;
  std::string product;
  std::string firmware;
  std::string checksum;
  std::string compileDate;
  std::string message;  // intro message; CR LF starts a new line
};

// The caption: the maker's own images carry the loader's family name instead of the
// product ("Veltrane, Inc. - Quorvatrine Loader v1.6"), others "<company> - <product>
// Loader v1.6".
std::string InfoWindowTitle(const std::string& company, const std::string& product);

class InfoForm {
 public:
  // Measures a text in the pixels of the font the toolkit draws the labels and fields in;
  // without it the design widths stand and the fields show their whole texts.
  using TextWidth = std::function<int(const std::string&)>;
  explicit InfoForm(const InfoWindowContent& content, const TextWidth& labelWidth = nullptr);

  // The outer size, a sizeable frame with caption, minimize and close boxes.
  Rect Form{362, 142, 376, 361};
  std::string Caption;

  struct Label {
    std::string caption;
    Rect rect;
  };
  // Product, Firmware, Checksum, Compile Date and Notes.
  static constexpr int kLabels = 5;
  std::array<Label, kLabels> Labels;

  // A value field: a read-only line on a raised panel; `edit` lies within `panel`.
  struct Field {
    std::string name;  // the toolkit's name for it (Product, Firmware, ...)
    std::string text;
    // What the field shows: the text, or as much of it as fits followed by "..." so that a
    // cut text does not read as whole.
    std::string shown;
    Rect panel, edit;
  };
  static constexpr int kFields = 4;
  std::array<Field, kFields> Fields;

  // The notes: the image's intro, word-wrapped to the memo's width, scrolled vertically.
  Rect Memo{16, 129, 338, 151};
  std::string MemoText;
  // The notes broken into lines of at most `width` pixels as `measure` gives them, for a
  // toolkit whose own wrap is unreliable: a line breaks where its next word would not
  // fit (the blanks there are left out), within a word longer than a line where its next
  // character would not; the text's own line breaks stay. Lines end in CR LF.
  static std::string WrapLines(const std::string& text, int width, const TextWidth& measure);

  struct Button {
    std::string caption;
    Rect rect;
  };
  Button DownloadButton{"&Download", {191, 295, 75, 25}};
  // Enter presses Cancel unless the focus is on Download; Cancel comes first in the tab
  // order and has the focus when the window opens.
  Button CancelButton{"&Cancel", {279, 295, 75, 25}};

 private:
  void Widen(int by);
};
