// The information window with Qt: what is about to be downloaded, and the choice
// between Download and Cancel.
#pragma once

#include <QDialog>
#include <QFont>

struct InfoWindowContent;
class QPushButton;
class QPlainTextEdit;
class QLineEdit;

namespace qtgui {

class InfoWindow : public QDialog {
 public:
  InfoWindow(const InfoWindowContent& content, const QFont& font);

  // Shows the window modally; kModalOk for Download, kModalCancel for Cancel, Escape,
  // Enter on the default button and the close box.
  int Run();

  QPushButton* DownloadButton() const { return download_; }
  QPushButton* CancelButton() const { return cancel_; }
  QPlainTextEdit* Memo() const { return memo_; }
  QLineEdit* Field(int index) const { return fields_[index]; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPushButton* download_;
  QPushButton* cancel_;
  QPlainTextEdit* memo_;
  QLineEdit* fields_[4];
};

// The window's outer size less its client area where it was designed (a sizeable
// border of 4 pixels and a caption of 19).
inline constexpr int kInfoFrameWidth = 8;
inline constexpr int kInfoFrameHeight = 27;

}  // namespace qtgui
