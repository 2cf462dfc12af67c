// The Qt toolkit layer: the information window, the progress window drawn from its
// model, the message boxes and the open-file dialog, and the main thread's event queue.
#pragma once

#include <QFont>
#include <QPoint>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

#include "toolkit/toolkit.h"

class QApplication;
class QWidget;

namespace qtgui {

class ProgressWindow;

// Pieces of the dialogs, kept apart from the widgets so they can be checked.
// "Name (*.x)|*.x|..." as Qt's name filters; "*.*" means every file here.
QStringList NameFilters(const std::string& filter);
// The default suffix without its leading full stop ("obj").
QString DefaultSuffix(const std::string& extension);
// The text as a box shows it: CR LF pairs become line breaks.
QString BoxText(const std::string& text);
// A text whose lines hold tabs, as a table whose columns line up; the first column is
// `firstWidth` pixels wide.
QString TabbedHtml(const std::string& text, int firstWidth);

// Moves a window to its designed place where it fits on the screen there, and otherwise
// as far as it needs onto the screen's available area (a scaled desktop can make the
// designed place run off the screen); `frame` is the window's frame beyond its client.
void PlaceOnScreen(QWidget& window, const QPoint& designed, const QSize& frame);

}  // namespace qtgui

class QtGui : public Toolkit {
 public:
  // Starts the application object on the given platform unless one exists already.
  explicit QtGui(const std::string& platform = "");
  ~QtGui() override;

  void SetTitle(const std::string& title) override { title_ = title; }
  void Beep(std::uint32_t type) override;
  void ShowErrorDialog(const std::string& text) override;
  void ShowMessageBox(const std::string& text) override;
  bool ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) override;
  int ShowInfoWindow(const InfoWindowContent& content) override;
  void ShowProgress(TProgressForm& form) override;
  int ShowProgressModal(TProgressForm& form) override;
  void CloseProgress(TProgressForm& form) override;
  void RepaintProgress(TProgressForm& form) override;
  void SetCursor(Cursor cursor) override;
  void ProcessMessages() override;
  void WaitForMessages(MainThreadInbox& wake) override;
  int GridTextWidth(const std::string& text) override;
  int GridLineHeight() override;

  // The window's font (the grid's), and the progress window once it exists.
  const QFont& WindowFont() const { return font_; }
  qtgui::ProgressWindow* Progress() const { return progress_.get(); }

 private:
  qtgui::ProgressWindow& Window(TProgressForm& form);
  QWidget* BoxOwner() const;

  std::unique_ptr<QApplication> app_;
  QFont font_;
  std::string title_ = "Downloader";
  bool busy_ = false;
  std::unique_ptr<qtgui::ProgressWindow> progress_;
};
