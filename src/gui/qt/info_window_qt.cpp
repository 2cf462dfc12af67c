/*
 * Builds the modal information dialog in Qt from the window's content and reports how the user
 * left it. The constructor places the child widgets at fixed design positions under Qt parents,
 * which own and delete them; the buttons call done(), which ends the event loop Run started. The
 * numbers repeat those of InfoForm, so a change of the design has to be made in both places.
 */
#include "gui/qt/info_window_qt.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "gui/gui.h"
#include "gui/info_window.h"
#include "gui/qt/qt_gui.h"

namespace qtgui {
namespace {

// A label as wide as its design, or as its text where the font needs more room.
QLabel* Label(QWidget* parent, const char* caption, int x, int y, int w, int h) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(x, y, std::max(w, label->fontMetrics().horizontalAdvance(caption)), h);
  return label;
}

}  // namespace

InfoWindow::InfoWindow(const InfoWindowContent& content, const QFont& font)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint) {
  setObjectName("InfoWindow");
  // Set before any child exists: Label measures its caption in the font inherited from the dialog,
  // so a later change would leave the widths measured in another font.
  setFont(font);
  setWindowTitle(QString::fromStdString(content.title));
  // setGeometry places the area inside the frame, hence the frame allowance taken off the outer
  // size. That size then becomes the minimum; with no layout, enlarging the window just adds empty
  // space.
  setGeometry(362, 142, 376 - kInfoFrameWidth, 361 - kInfoFrameHeight);
  setMinimumSize(size());

  Label(this, "Product:", 16, 16, 44, 17);
  Label(this, "Firmware:", 16, 40, 49, 17);
  Label(this, "Checksum:", 16, 64, 57, 17);
  Label(this, "Compile Date:", 16, 88, 70, 17);
  Label(this, "Notes:", 16, 112, 35, 17);

  const std::string* values[4] = {&content.product, &content.firmware, &content.checksum,
                                  &content.compileDate};
  const char* names[4] = {"Product", "Firmware", "Checksum", "CompileDate"};
  for (int i = 0; i < 4; ++i) {
    // The panel around each value field gives it its frame.
    auto* panel = new QFrame(this);
    panel->setObjectName(QString("Panel%1").arg(i + 1));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The panel tops are 14, 38, 62 and 86, two pixels above their labels; the field's own offset
    // of 2 brings it level again, 14 + 2 = 16.
    panel->setGeometry(90, 14 + 24 * i, 263, 19);
    auto* field = new QLineEdit(QString::fromStdString(*values[i]), panel);
    field->setObjectName(names[i]);
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::NoFocus);
    field->setGeometry(4, 2, 257, 16);
    // Shows the start of a text too long for the field; the cursor would otherwise stand at its
    // end.
    field->setCursorPosition(0);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
    fields_[i] = field;
  }

  memo_ = new QPlainTextEdit(QString::fromStdString(content.message).replace("\r\n", "\n"), this);
  memo_->setObjectName("MessageMemo");
  memo_->setReadOnly(true);
  memo_->setFocusPolicy(Qt::NoFocus);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setGeometry(16, 129, 338, 151);

  download_ = new QPushButton("&Download", this);
  download_->setObjectName("OKButton");
  download_->setGeometry(191, 295, 75, 25);
  cancel_ = new QPushButton("&Cancel", this);
  cancel_->setObjectName("CancelButton");
  cancel_->setGeometry(279, 295, 75, 25);
  // Enter presses Cancel unless the focus is on Download; Escape cancels.
  cancel_->setDefault(true);
  // Download was created first, so without this Tab would reach it before Cancel.
  setTabOrder(cancel_, download_);
  connect(download_, &QPushButton::clicked, this, [this] { done(kModalOk); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kModalCancel); });
}

void InfoWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  cancel_->setFocus(Qt::OtherFocusReason);
}

int InfoWindow::Run() {
  const int result = exec();
  // Escape and the close box end the dialog with QDialog's own reject code, so whatever is not
  // kModalOk is returned as kModalCancel.
  return result == kModalOk ? kModalOk : kModalCancel;
}

}  // namespace qtgui
