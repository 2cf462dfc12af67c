/*
 * Draws the progress window from a TProgressForm and turns the user's clicks and keys into calls
 * on that form. The form holds the state: Sync copies places, texts and visibility into the
 * widgets, while the grid, the gauges and the transmit circle read the form again each time they
 * paint. Grid input changes the form first, then repaints, then reports through two callbacks that
 * the window uses to update its button or end the choice. ShowModal runs a local event loop until
 * EndChoice stores a result and quits it; ShowWithoutBlocking returns at once. After that the
 * caller drives the drawing with RepaintNow, which also lets pending paint events through now and
 * then.
 */
#include "toolkit/qt/progress_window_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "gui/gui.h"
#include "progress/progress_form.h"
#include "toolkit/qt/qt_gui.h"

namespace qtgui {
namespace {

QRect ToQt(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0xFF8000 gives (255,
// 128, 0). Higher bits are masked off.
QColor FromRgb(std::uint32_t rgb) {
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

// A label at its design place; wider than its design where the font needs the room, so
// that no caption is cut.
void PlaceLabel(QLabel* label, const Rect& r, const std::string& text) {
  // The text goes in before the measuring, which reads it back from the label. The label's font
  // must be set by then too, as bold text is wider. A design width of 101 with a text 120 wide
  // gives a label 121 wide.
  label->setText(Text(text));
  const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 1;
  label->setGeometry(r.left, r.top, std::max(r.width, needed), r.height);
}

// The transmit indicator: a circle in the model's colour with a black outline.
class TxIndicator : public QWidget {
 public:
  // The form is kept by reference and must outlive the widget. Its colour is read at each paint,
  // so a plain repaint() shows a change.
  TxIndicator(TProgressForm& form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName("TXStatus");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(FromRgb(form_.TXStatusColor));
    // The pen is one pixel wide and centred on the curve; the half-pixel inset keeps the whole
    // outline inside the widget.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  TProgressForm& form_;
};

// The warning sign: a yellow triangle with a black exclamation mark and a grey shadow.
class WarningSign : public QWidget {
 public:
  explicit WarningSign(QWidget* parent) : QWidget(parent) { setObjectName("WarningImage"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Three pixels are kept free on the right and at the bottom for the shadow, which is the same
    // triangle moved by (3, 3): its right corner at w - 1 lands on width() - 1.
    const qreal w = width() - 3, h = height() - 3;
    QPainterPath triangle;
    triangle.moveTo(w / 2, 1);
    triangle.lineTo(w - 1, h - 1);
    triangle.lineTo(1, h - 1);
    triangle.closeSubpath();
    // The shadow is filled first, so that the yellow triangle covers all but its right and lower
    // edges.
    p.fillPath(triangle.translated(3, 3), QColor(128, 128, 128));
    p.fillPath(triangle, QColor(255, 255, 0));
    p.setPen(QPen(Qt::black, 1.2));
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The heights are shares of h: with h = 30 the stroke runs from 9.6 to 21 and the dot is
    // centred at 24.
    p.drawRoundedRect(QRectF(w / 2 - 1.6, h * 0.32, 3.2, h * 0.38), 1.2, 1.2);
    p.drawEllipse(QPointF(w / 2, h * 0.80), 1.9, 1.9);
  }
};

}  // namespace

PortGrid::PortGrid(TProgressForm& form, QWidget* parent) : QWidget(parent), form_(form) {
  setObjectName("PortStatus");
  // Not reached with Tab; a click gives it the arrow keys.
  setFocusPolicy(Qt::ClickFocus);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  scroll_->setObjectName("PortStatusScrollBar");
  scroll_->setTracking(true);
  // A value that the form already has is dropped, so only a move that changes the top row reaches
  // the form and repaints.
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value == form_.TopRow()) return;
    form_.SetTopRow(value);
    repaint();
  });
}

// Row 0, the header, stays in the first place however far the grid is scrolled; another row's
// place counts from the top row. With TopRow() at 5, row 7 is in place 3. Each column takes one
// pixel more than its width and each row is one pixel lower than kRowHeight, which leaves room for
// the grid lines: widths 40 and 60 put column 2 at x = 2 + 41 + 61 = 104.
QRect PortGrid::CellRect(int column, int row) const {
  int x = kBorder;
  for (int c = 0; c < column; ++c) x += form_.ColWidths[static_cast<std::size_t>(c)] + 1;
  const int shown = row == 0 ? 0 : row - form_.TopRow() + 1;
  return QRect(x, kBorder + shown * TProgressForm::kRowHeight,
               form_.ColWidths[static_cast<std::size_t>(column)], TProgressForm::kRowHeight - 1);
}

// Brings the scroll bar in line with the form. It uses the grid's own size, so it must run after
// the grid has its geometry.
void PortGrid::Sync() {
  const bool scrolls = form_.ScrollBarShown();
  scroll_->setVisible(scrolls);
  if (scrolls) {
    scroll_->setGeometry(width() - kBorder - 16, kBorder, 16, height() - 2 * kBorder);
    // setRange may clamp the old value and setValue may change it; either would emit valueChanged,
    // and the handler would write a passing value back into the form as its top row.
    const QSignalBlocker block(scroll_);
    // The range starts at 1 because row 0 is the header, which doesn't scroll.
    scroll_->setRange(1, form_.ScrollMaximum());
    scroll_->setPageStep(TProgressForm::kRowsInView);
    scroll_->setValue(form_.TopRow());
  }
}

void PortGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  // A sunken border of two pixels.
  p.fillRect(rect(), pal.color(QPalette::Base));
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(0, 0, width() - 1, 0);
  p.drawLine(0, 0, 0, height() - 1);
  p.setPen(pal.color(QPalette::Shadow));
  p.drawLine(1, 1, width() - 2, 1);
  p.drawLine(1, 1, 1, height() - 2);
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
  p.drawLine(width() - 1, 0, width() - 1, height() - 1);
  p.setPen(pal.color(QPalette::Midlight));
  p.drawLine(1, height() - 2, width() - 2, height() - 2);
  p.drawLine(width() - 2, 1, width() - 2, height() - 2);

  const QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
  // The cells are clipped to the space inside the border, less the 16 pixels of the scroll bar
  // when it shows, so a wide last column can't paint over either.
  p.setClipRect(inner.adjusted(0, 0, scroll_->isVisible() ? -16 : 0, 0));
  // The header is drawn first, whatever the top row is, then the rows in view.
  std::vector<int> shown{0};
  for (int r = form_.TopRow(); r <= form_.LastRowInView(); ++r) shown.push_back(r);
  for (int r : shown) {
    for (int c = 0; c < TProgressForm::kColumnsShown; ++c) {
      if (form_.ColWidths[static_cast<std::size_t>(c)] <= 0) continue;
      const QRect cell = CellRect(c, r);
      const bool fixed = r == 0 || c == 0;
      const bool selected = form_.CellSelected(c, r);
      QColor back = fixed ? pal.color(QPalette::Button) : pal.color(QPalette::Base);
      QColor text = pal.color(QPalette::Text);
      if (selected) {
        back = pal.color(QPalette::Highlight);
        text = pal.color(QPalette::HighlightedText);
      }
      // This comes after the selection's colours on purpose: a greyed row that is selected keeps
      // the highlighted background but has the disabled text colour.
      if (form_.RowGreyed(r)) text = pal.color(QPalette::Disabled, QPalette::Text);
      p.fillRect(cell, back);
      // The fixed cells are raised; the others have grid lines right and below.
      if (fixed) {
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(cell.topLeft(), cell.topRight());
        p.drawLine(cell.topLeft(), cell.bottomLeft());
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
        p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
      } else {
        p.setPen(pal.color(QPalette::Button));
        p.drawLine(cell.right() + 1, cell.top(), cell.right() + 1, cell.bottom() + 1);
        p.drawLine(cell.left(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
      }
      p.setPen(text);
      p.drawText(cell.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                 Text(form_.CellShown(c, r)));
    }
  }
}

bool PortGrid::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // A cut cell's whole text, where the pointer rests on it.
  auto* help = static_cast<QHelpEvent*>(event);
  // The form's grid coordinates start inside the border: a pointer at (12, 22) in the widget is
  // (10, 20) to the form.
  const QPoint at = help->pos() - QPoint(kBorder, kBorder);
  const TProgressForm::GridCell cell = form_.CellAt(at.x(), at.y());
  const std::string tip = form_.TipAt(at.x(), at.y());
  if (tip.empty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    // The cell's rectangle makes Qt hide the tip once the pointer leaves that cell.
    QToolTip::showText(help->globalPos(), Text(tip), this, CellRect(cell.column, cell.row));
  }
  // The tooltip event counts as handled with or without a tip, so QWidget doesn't process it as
  // well.
  return true;
}

void PortGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint() - QPoint(kBorder, kBorder);
  form_.PressAt(at.x(), at.y());
  repaint();
  if (selectionChanged) selectionChanged();
}

// The selection is reported before the confirmation, so the button is up to date by the time the
// choice ends the modal loop.
void PortGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint() - QPoint(kBorder, kBorder);
  const bool confirmed = form_.DoubleClickAt(at.x(), at.y());
  repaint();
  if (selectionChanged) selectionChanged();
  if (confirmed && choiceConfirmed) choiceConfirmed();
}

void PortGrid::keyPressEvent(QKeyEvent* event) {
  TProgressForm::GridKey key;
  switch (event->key()) {
    case Qt::Key_Up:
      key = TProgressForm::GridKey::Up;
      break;
    case Qt::Key_Down:
      key = TProgressForm::GridKey::Down;
      break;
    case Qt::Key_PageUp:
      key = TProgressForm::GridKey::PageUp;
      break;
    case Qt::Key_PageDown:
      key = TProgressForm::GridKey::PageDown;
      break;
    case Qt::Key_Home:
      key = TProgressForm::GridKey::Home;
      break;
    case Qt::Key_End:
      key = TProgressForm::GridKey::End;
      break;
    default:
      // QWidget ignores the key, which passes it on to the parent window; that is how Escape and
      // Enter work while the grid has the focus.
      QWidget::keyPressEvent(event);
      return;
  }
  // When the form reports false, nothing is redrawn or reported. Otherwise Sync must follow, since
  // a key can move the top row and the scroll bar with it.
  if (!form_.KeyDown(key)) return;
  Sync();
  repaint();
  if (selectionChanged) selectionChanged();
}

void PortGrid::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely horizontal wheel movement has no vertical delta and is left alone. Otherwise each
  // event scrolls one line, whatever the size of its delta.
  if (delta == 0) return;
  form_.Scroll(delta > 0 ? TProgressForm::GridScroll::LineUp : TProgressForm::GridScroll::LineDown);
  Sync();
  repaint();
}

GaugeWidget::GaugeWidget(TProgressForm& form, int slot, QWidget* parent)
    : QWidget(parent), form_(form), slot_(slot) {
  setObjectName(QString("ProgressBar%1").arg(slot));
}

QString GaugeWidget::Text() const {
  return QString("%1%").arg(form_.Slots[static_cast<std::size_t>(slot_)].Percent());
}

void GaugeWidget::paintEvent(QPaintEvent*) {
  const TProgressForm::Gauge& g = form_.Slots[static_cast<std::size_t>(slot_)];
  QPainter p(this);
  const QRect frame = rect();
  const QRect inner = frame.adjusted(1, 1, -1, -1);
  const QColor fore(0, 128, 0);
  const QColor back = palette().color(QPalette::Base);
  p.fillRect(inner, back);
  // The bar is measured against the width inside the one-pixel frame: a gauge 100 wide has 98 to
  // fill.
  const int filled = g.Filled(inner.width());
  const QRect bar(inner.left(), inner.top(), filled, inner.height());
  p.fillRect(bar, fore);
  p.setPen(palette().color(QPalette::Shadow));
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  // The text reads in the fore colour on the empty part and in the back colour on the bar.
  const QString text = Text();
  // The same text is drawn twice in the same rectangle, each time clipped to one side of the bar's
  // end, so a digit that straddles the end changes colour partway through.
  p.setClipRect(inner.adjusted(filled, 0, 0, 0));
  p.setPen(fore.darker(120));
  p.drawText(inner, Qt::AlignCenter, text);
  p.setClipRect(bar);
  p.setPen(back);
  p.drawText(inner, Qt::AlignCenter, text);
}

// Builds the widgets without placing them; Sync does that before each show. The widgets have the
// window or the panel as parent, so Qt deletes them with it.
ProgressWindow::ProgressWindow(TProgressForm& form, const QFont& font)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                           Qt::WindowStaysOnTopHint),
      form_(form) {
  setObjectName("ProgressForm");
  setFont(font);
  QFont bold = font;
  bold.setBold(true);

  tx_ = new TxIndicator(form_, this);
  warning_ = new WarningSign(this);
  message_ = new QLabel(this);
  message_->setObjectName("EMessage");
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  gridTitle_ = new QLabel(this);
  gridTitle_->setObjectName("PortStatusText");
  gridTitle_->setFont(bold);
  scanning_ = new QLabel(this);
  scanning_->setObjectName("ScanningText");
  scanning_->setFont(bold);
  grid_ = new PortGrid(form_, this);
  panel_ = new QWidget(this);
  panel_->setObjectName("DownloadStatus");
  panelTitle_ = new QLabel(panel_);
  panelTitle_->setObjectName("StaticText1");
  panelTitle_->setFont(bold);
  for (int n = 0; n < TProgressForm::kSlots; ++n) {
    auto* label = new QLabel(panel_);
    label->setObjectName(QString("ProgName%1").arg(n));
    labels_[static_cast<std::size_t>(n)] = label;
    // Labels and gauges are children of the panel: their rectangles are relative to it, and hiding
    // it hides them all.
    gauges_[static_cast<std::size_t>(n)] = new GaugeWidget(form_, n, panel_);
  }
  button_ = new QPushButton(this);
  button_->setObjectName("DownloadButton");
  button_->setDefault(true);
  button_->setAutoDefault(true);
  connect(button_, &QPushButton::clicked, this, [this] {
    // Outside a modal choice a click or a confirming double click does nothing.
    if (modal_) EndChoice(kModalRetry);
  });
  grid_->choiceConfirmed = [this] {
    if (modal_) EndChoice(kModalRetry);
  };
  // A change of selection touches just the button, painted at once; the grid has already repainted
  // itself.
  grid_->selectionChanged = [this] {
    button_->setEnabled(form_.DownloadButtonEnabled);
    button_->repaint();
  };
  tx_->raise();
}

void ProgressWindow::Sync() {
  setWindowTitle(Text(form_.Caption));
  // The form gives the outer size, so the frame is taken off: an outer width of 400 leaves a
  // client width of 394.
  setFixedSize(form_.Form.width - kProgressFrameWidth, form_.Form.height - kProgressFrameHeight);

  tx_->setGeometry(ToQt(form_.TXStatus));
  tx_->setVisible(form_.TXStatusVisible);
  warning_->setGeometry(ToQt(form_.WarningImage));
  warning_->setVisible(form_.WarningImageVisible);
  message_->setGeometry(ToQt(form_.EMessage));
  message_->setText(Text(form_.EMessageShown).replace("\r\n", "\n"));
  message_->setVisible(form_.EMessageVisible);
  PlaceLabel(gridTitle_, form_.PortStatusText, form_.PortStatusCaption);
  PlaceLabel(scanning_, form_.ScanningText, form_.ScanningCaption);
  scanning_->setVisible(form_.ScanningTextVisible);
  grid_->setGeometry(ToQt(form_.PortStatus));
  // Comes after setGeometry because the scroll bar is placed from the grid's width and height.
  grid_->Sync();
  panel_->setGeometry(ToQt(form_.DownloadStatus));
  panel_->setVisible(form_.DownloadStatusVisible);
  PlaceLabel(panelTitle_, Rect{4, 4, 101, 17}, form_.DownloadStatusCaption);
  for (int n = 0; n < TProgressForm::kSlots; ++n) {
    const TProgressForm::Gauge& g = form_.Slots[static_cast<std::size_t>(n)];
    QLabel* label = labels_[static_cast<std::size_t>(n)];
    label->setGeometry(ToQt(g.labelRect));
    label->setText(Text(g.label));
    label->setVisible(g.visible);
    GaugeWidget* gauge = gauges_[static_cast<std::size_t>(n)];
    gauge->setGeometry(ToQt(g.barRect));
    gauge->setVisible(g.visible);
  }
  button_->setGeometry(ToQt(form_.DownloadButton));
  button_->setText(Text(form_.DownloadButtonCaption));
  button_->setVisible(form_.DownloadButtonVisible);
  button_->setEnabled(form_.DownloadButtonEnabled);
  tx_->raise();
}

void ProgressWindow::ShowWithoutBlocking() {
  modal_ = false;
  // The choice left the window application-modal; a hidden window takes the change.
  if (windowModality() != Qt::NonModal) {
    hide();
    setWindowModality(Qt::NonModal);
  }
  Sync();
  PlaceOnScreen(*this, QPoint(form_.Form.left, form_.Form.top),
                QSize(kProgressFrameWidth, kProgressFrameHeight));
  show();
  raise();
}

// Returns kModalRetry when the button or a double click confirmed the choice, and kModalCancel for
// any other end. The window is still visible on return.
int ProgressWindow::ShowModal() {
  modal_ = true;
  // Zero stands for no choice yet; a result left from an earlier call would keep the loop from
  // starting.
  result_ = 0;
  Sync();
  PlaceOnScreen(*this, QPoint(form_.Form.left, form_.Form.top),
                QSize(kProgressFrameWidth, kProgressFrameHeight));
  if (windowModality() != Qt::ApplicationModal) {
    hide();
    setWindowModality(Qt::ApplicationModal);
  }
  show();
  raise();
  activateWindow();
  grid_->setFocus(Qt::OtherFocusReason);
  // A loop of its own rather than exec(), which hides the window as it ends: the form
  // keeps the last state on screen a moment and then asks for the hide.
  QEventLoop loop;
  loop_ = &loop;
  // A choice that arrives while the window is being shown finds loop_ null and just sets result_.
  // Starting the loop then would wait for a quit that has already been missed.
  if (result_ == 0) loop.exec(QEventLoop::DialogExec);
  // The loop is a local object, so the pointer is cleared before it goes out of scope.
  loop_ = nullptr;
  modal_ = false;
  return result_ == kModalRetry ? kModalRetry : kModalCancel;
}

// What the desktop uncovered while no event loop runs (the window moved off the screen
// and back, a window over it closed) is painted once a frame, so it does not stay black
// until the transfer ends. Input events stay queued for the loop that comes after.
void ProgressWindow::PaintUncovered() {
  // The timer is invalid until its first start, so the first call goes through. After that, calls
  // within kFrameMs of the last one that went through return at once: with a repaint every 10 ms,
  // about one in four processes events.
  if (sinceUncovered_.isValid() && sinceUncovered_.elapsed() < kFrameMs) return;
  sinceUncovered_.start();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ProgressWindow::EndChoice(int result) {
  // The result is stored before the loop is told to quit, as ShowModal reads it as soon as the
  // loop returns.
  result_ = result;
  if (loop_ != nullptr) loop_->quit();
}

void ProgressWindow::CloseBox() {
  // The form is asked only during a modal choice, and it may refuse: unless it answers
  // CancelChoice, the window stays as it is.
  if (modal_ && form_.CloseBox() == TProgressForm::CloseBoxAction::CancelChoice)
    EndChoice(kModalCancel);
}

// Gauge and indicator changes repaint one widget without a Sync, since both read their values from
// the form as they paint. A Window change can move or hide anything, so it needs the full Sync
// first.
void ProgressWindow::RepaintNow() {
  switch (form_.PendingRepaint) {
    case TProgressForm::RepaintPart::Gauge:
      // An index outside the gauge array repaints no gauge, but uncovered areas still get their
      // turn.
      if (form_.PendingRepaintGauge >= 0 && form_.PendingRepaintGauge < TProgressForm::kSlots)
        gauges_[static_cast<std::size_t>(form_.PendingRepaintGauge)]->repaint();
      PaintUncovered();
      return;
    case TProgressForm::RepaintPart::TXStatus:
      tx_->repaint();
      PaintUncovered();
      return;
    case TProgressForm::RepaintPart::Window:
      Sync();
      if (isVisible()) repaint();
      return;
  }
}

// The close box and Escape do what the form rules; the window itself never closes.
void ProgressWindow::reject() { CloseBox(); }

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps Qt from closing the window; CloseBox can then end the choice while
  // the window stays on screen.
  event->ignore();
  CloseBox();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    CloseBox();
    event->accept();
    return;
  }
  // Other keys go to QDialog, where Enter presses the default button.
  QDialog::keyPressEvent(event);
}

}  // namespace qtgui
