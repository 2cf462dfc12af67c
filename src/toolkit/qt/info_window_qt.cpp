#include "toolkit/qt/info_window_qt.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "gui/gui.h"
#include "gui/info_window.h"
#include "toolkit/qt/qt_gui.h"

namespace qtgui {
namespace {

QRect ToQt(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// The notes' edit. On a screen scaled by a fraction (1.5) the text area inside its frame
// is rounded out to whole device pixels and paints over the frame's bottom line; there
// it keeps a pixel clear of the frame's bottom.
class NotesEdit : public QPlainTextEdit {
 public:
  NotesEdit(const QString& text, QWidget* parent) : QPlainTextEdit(text, parent) {}
  void FitScreen() {
    const qreal ratio = devicePixelRatioF();
    setViewportMargins(0, 0, 0, ratio != static_cast<int>(ratio) ? 1 : 0);
  }
};

}  // namespace

InfoWindow::InfoWindow(const InfoWindowContent& content, const QFont& font)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint) {
  setObjectName("InfoWindow");
  setFont(font);
  // The labels are measured in the font they are drawn in.
  const QFontMetrics metrics(font);
  const InfoForm form(content, [&](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  });
  setWindowTitle(QString::fromStdString(form.Caption));
  resize(form.Form.width - kInfoFrameWidth, form.Form.height - kInfoFrameHeight);
  setMinimumSize(size());
  PlaceOnScreen(*this, QPoint(form.Form.left, form.Form.top),
                QSize(kInfoFrameWidth, kInfoFrameHeight));

  for (const InfoForm::Label& l : form.Labels) {
    auto* label = new QLabel(QString::fromStdString(l.caption), this);
    label->setGeometry(ToQt(l.rect));
  }
  for (int i = 0; i < InfoForm::kFields; ++i) {
    const InfoForm::Field& f = form.Fields[static_cast<std::size_t>(i)];
    // The panel around each value field gives it its frame.
    auto* panel = new QFrame(this);
    panel->setObjectName(QString("Panel%1").arg(i + 1));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(ToQt(f.panel));
    auto* field = new QLineEdit(QString::fromStdString(f.shown), panel);
    // The whole text where the field shows only its start.
    if (f.shown != f.text) field->setToolTip(QString::fromStdString(f.text));
    field->setObjectName(QString::fromStdString(f.name));
    field->setReadOnly(true);
    field->setFrame(false);
    field->setFocusPolicy(Qt::NoFocus);
    field->setGeometry(ToQt(f.edit));
    field->setCursorPosition(0);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    field->setPalette(palette);
    fields_[i] = field;
  }

  memo_ = new NotesEdit(QString::fromStdString(form.MemoText).replace("\r\n", "\n"), this);
  memo_->setObjectName("MessageMemo");
  memo_->setReadOnly(true);
  memo_->setFocusPolicy(Qt::NoFocus);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setGeometry(ToQt(form.Memo));

  download_ = new QPushButton(QString::fromStdString(form.DownloadButton.caption), this);
  download_->setObjectName("OKButton");
  download_->setGeometry(ToQt(form.DownloadButton.rect));
  cancel_ = new QPushButton(QString::fromStdString(form.CancelButton.caption), this);
  cancel_->setObjectName("CancelButton");
  cancel_->setGeometry(ToQt(form.CancelButton.rect));
  // Enter presses Cancel unless the focus is on Download; Escape cancels.
  cancel_->setDefault(true);
  setTabOrder(cancel_, download_);
  connect(download_, &QPushButton::clicked, this, [this] { done(kModalOk); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(kModalCancel); });
}

void InfoWindow::showEvent(QShowEvent* event) {
  static_cast<NotesEdit*>(memo_)->FitScreen();
  QDialog::showEvent(event);
  cancel_->setFocus(Qt::OtherFocusReason);
}

int InfoWindow::Run() {
  const int result = exec();
  // Escape and the close box end exec() with QDialog's own rejected code, so whatever is not
  // kModalOk counts as Cancel.
  return result == kModalOk ? kModalOk : kModalCancel;
}

}  // namespace qtgui
