// The progress window with Qt, drawn from the portable model: every place, size, text
// and visibility comes from TProgressForm; the widgets forward clicks and keys to its
// handlers. Places are the model's pixels in Qt's device-independent pixels, which Qt
// scales by the screen's device pixel ratio.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QFont>
#include <QWidget>
#include <array>

class TProgressForm;
class QLabel;
class QPushButton;
class QEventLoop;
class QScrollBar;
class QWheelEvent;

namespace qtgui {

// The model's form size is the outer size of a window with a dialog border (3 pixels
// each side) and a caption of 19 pixels; the client area is that much smaller.
inline constexpr int kProgressFrameWidth = 6;
inline constexpr int kProgressFrameHeight = 25;

// The port grid: a header row, a fixed Port column, whole-row selection.
class PortGrid : public QWidget {
 public:
  PortGrid(TProgressForm& form, QWidget* parent);
  void Sync();
  QScrollBar* ScrollBar() const { return scroll_; }
  // The grid's client origin within the widget (inside its 2-pixel border).
  static constexpr int kBorder = 2;
  // Where cell (column, row) lies, in widget coordinates; row as in the model.
  QRect CellRect(int column, int row) const;
  std::function<void()> selectionChanged;
  // A double click that confirms the choice (on a row that may be chosen).
  std::function<void()> choiceConfirmed;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  TProgressForm& form_;
  QScrollBar* scroll_;
};

// A bar with its percentage in the middle, the text reversed over the filled part.
class GaugeWidget : public QWidget {
 public:
  GaugeWidget(TProgressForm& form, int slot, QWidget* parent);
  QString Text() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TProgressForm& form_;
  int slot_;
};

class ProgressWindow : public QDialog {
 public:
  ProgressWindow(TProgressForm& form, const QFont& font);

  void ShowWithoutBlocking();
  int ShowModal();
  // Repaints what the model's last repaint names, at once (no event loop runs).
  void RepaintNow();
  // Brings every widget in line with the model.
  void Sync();

  TProgressForm& Form() const { return form_; }
  PortGrid* Grid() const { return grid_; }
  QPushButton* Button() const { return button_; }
  QWidget* Indicator() const { return tx_; }
  QWidget* Warning() const { return warning_; }
  QLabel* Message() const { return message_; }
  QLabel* GridTitle() const { return gridTitle_; }
  QLabel* Scanning() const { return scanning_; }
  QWidget* Panel() const { return panel_; }
  QLabel* SlotLabel(int n) const { return labels_[static_cast<std::size_t>(n)]; }
  GaugeWidget* Gauge(int n) const { return gauges_[static_cast<std::size_t>(n)]; }

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void EndChoice(int result);
  void CloseBox();
  void PaintUncovered();
  static constexpr int kFrameMs = 40;
  QElapsedTimer sinceUncovered_;

  TProgressForm& form_;
  bool modal_ = false;
  int result_ = 0;
  QEventLoop* loop_ = nullptr;
  QWidget* tx_;
  QWidget* warning_;
  QLabel* message_;
  QLabel* gridTitle_;
  QLabel* scanning_;
  PortGrid* grid_;
  QWidget* panel_;
  QLabel* panelTitle_;
  std::array<QLabel*, 8> labels_{};
  std::array<GaugeWidget*, 8> gauges_{};
  QPushButton* button_;
};

}  // namespace qtgui
