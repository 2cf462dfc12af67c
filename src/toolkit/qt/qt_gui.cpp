#include "toolkit/qt/qt_gui.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/box_place.h"
#include "gui/main_thread_inbox.h"
#include "toolkit/qt/info_window_qt.h"
#include "toolkit/qt/progress_window_qt.h"

namespace qtgui {

QStringList NameFilters(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', at);
    parts.push_back(filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  QStringList filters;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // Qt reads the patterns from the name's parentheses; "*.*" would leave out
    // names without a full stop, which every file system here allows.
    QString name = QString::fromStdString(parts[i]);
    name.replace("*.*", "*");
    filters << name;
  }
  return filters;
}

QString DefaultSuffix(const std::string& extension) {
  QString suffix = QString::fromStdString(extension);
  if (suffix.startsWith('.')) suffix.remove(0, 1);
  return suffix;
}

QString BoxText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace("\r\n", "\n");
  return shown;
}

QString TabbedHtml(const std::string& text, int firstWidth) {
  // Tabs line up the descriptions after the switch names: runs of lines with a tab are a
  // table of two columns, the first of the given width; other lines stand on their own.
  QString html;
  bool inTable = false;
  auto cell = [](const QString& part) {
    return "<span style='white-space:pre'>" + part.toHtmlEscaped() + "</span>";
  };
  for (const QString& line : BoxText(text).split('\n')) {
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0) {
      if (inTable) html += "</table>";
      inTable = false;
      html += "<div>" + (line.isEmpty() ? QString("&nbsp;") : cell(line)) + "</div>";
      continue;
    }
    if (!inTable) html += "<table cellspacing=0 cellpadding=0>";
    inTable = true;
    QString rest = line.mid(tab);
    while (rest.startsWith('\t')) rest.remove(0, 1);
    html += QString("<tr><td width=%1>").arg(firstWidth) + cell(line.left(tab)) + "</td><td>" +
            cell(rest) + "</td></tr>";
  }
  if (inTable) html += "</table>";
  return html;
}

}  // namespace qtgui

namespace {

// A box that speaks of a window opens beside it (gui::PlaceBoxBeside), placed once its
// size is known and before it is first mapped.
class PlacedBox : public QMessageBox {
 public:
  PlacedBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* subject)
      : QMessageBox(icon, title, text, QMessageBox::Ok, subject), subject_(subject) {}

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (subject_ == nullptr || !subject_->isVisible()) return;
    const QScreen* screen = subject_->screen();
    if (screen == nullptr) return;
    const QRect room = screen->availableGeometry();
    const QRect window = subject_->frameGeometry();
    // The box gets the frame the window manager gave the window.
    const QSize frame = window.size() - subject_->size();
    const Rect at =
        gui::PlaceBoxBeside(Rect{room.x(), room.y(), room.width(), room.height()},
                            Rect{window.x(), window.y(), window.width(), window.height()},
                            width() + frame.width(), height() + frame.height());
    // A window not yet mapped has no frame Qt knows of: its place is taken for its client
    // area, and the frame is added around it. Once mapped, the frame is where it belongs.
    const QPoint framed(at.left, at.top);
    move(framed + (subject_->geometry().topLeft() - window.topLeft()));
  }

 private:
  QWidget* subject_;
};

// Wide enough that the window manager shows the whole caption over a short text.
void RunBox(QMessageBox& box, const std::string& text) {
  if (box.text().contains('\t')) {
    // Wide enough that each line stays whole, as the columns need.
    int first = 0, rest = 0;
    const QFontMetrics metrics(box.font());
    for (const QString& line : qtgui::BoxText(text).split('\n')) {
      const qsizetype tab = line.indexOf('\t');
      if (tab < 0) continue;
      first = std::max(first, metrics.horizontalAdvance(line.left(tab)));
      rest = std::max(rest, metrics.horizontalAdvance(line.mid(tab).trimmed()));
    }
    first += 12;
    box.setTextFormat(Qt::RichText);
    box.setText(qtgui::TabbedHtml(text, first));
    box.setStyleSheet(
        QString("QLabel#qt_msgbox_label { min-width: %1px; }").arg(first + rest + 24));
  }
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const int caption = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 140;
    grid->addItem(new QSpacerItem(caption, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  box.exec();
}

// Without XDG_RUNTIME_DIR (as root, in a container, over su) Qt says on every start
// that it takes a folder of its own instead. That is Qt's own arrangement, nothing the
// user can act on, and the tool's standard error carries only what the tool says; every
// other message goes on to the handler that was there before.
QtMessageHandler previousMessageHandler = nullptr;

void PassOnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) {
    return;
  }
  if (previousMessageHandler != nullptr) {
    previousMessageHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

int argumentCount = 3;
char argument0[] = "downloader";
char argument1[] = "-platform";
char argument2[16] = "";
char* arguments[] = {argument0, argument1, argument2, nullptr};

}  // namespace

QtGui::QtGui(const std::string& platform) {
  if (QApplication::instance() == nullptr) {
    if (platform.empty() || platform.size() >= sizeof argument2) {
      argumentCount = 1;
    } else {
      platform.copy(argument2, platform.size());
    }
    previousMessageHandler = qInstallMessageHandler(PassOnQtMessage);
    app_ = std::make_unique<QApplication>(argumentCount, arguments);
  }
  // The windows' font: a sans serif of 11 pixels, as the tool's windows were drawn.
  font_ = QFont("MS Sans Serif");
  font_.setStyleHint(QFont::SansSerif);
  font_.setPixelSize(11);
}

QtGui::~QtGui() {
  progress_.reset();
  if (busy_) QApplication::restoreOverrideCursor();
}

void QtGui::Beep(std::uint32_t) { QApplication::beep(); }

QWidget* QtGui::BoxOwner() const {
  // A box shown while the progress window is open stays above it (that window stays on
  // top of the others).
  return progress_ && progress_->isVisible() ? progress_.get() : nullptr;
}

void QtGui::ShowErrorDialog(const std::string& text) {
  PlacedBox box(QMessageBox::Critical, "Error", qtgui::BoxText(text), BoxOwner());
  box.setObjectName("ErrorDialog");
  RunBox(box, text);
}

void QtGui::ShowMessageBox(const std::string& text) {
  PlacedBox box(QMessageBox::NoIcon, QString::fromStdString(title_), qtgui::BoxText(text),
                BoxOwner());
  box.setObjectName("MessageBox");
  RunBox(box, text);
}

bool QtGui::ShowOpenDialog(const OpenDialogRequest& request, std::string& chosen) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title),
                     QString::fromStdString(request.initialDirectory));
  dialog.setObjectName("OpenDialog");
  // The same dialog on every desktop; it has no read-only box to hide.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A name of a file that does not exist is accepted; the job then ends quietly.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = qtgui::NameFilters(request.filter);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  // A name typed without a suffix gets it.
  dialog.setDefaultSuffix(qtgui::DefaultSuffix(request.defaultExtension));
  // Room for the size, type and date columns.
  dialog.resize(760, 460);
  if (auto* files = dialog.findChild<QTreeView*>("treeView")) {
    for (int c = 1; c < files->header()->count(); ++c)
      files->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  chosen = dialog.selectedFiles().front().toStdString();
  return true;
}

int QtGui::ShowInfoWindow(const InfoWindowContent& content) {
  qtgui::InfoWindow window(content, font_);
  return window.Run();
}

qtgui::ProgressWindow& QtGui::Window(TProgressForm& form) {
  // One window per form: a form the window was not made for gets a window of its own.
  if (!progress_ || &progress_->Form() != &form)
    progress_ = std::make_unique<qtgui::ProgressWindow>(form, font_);
  return *progress_;
}

void QtGui::ShowProgress(TProgressForm& form) { Window(form).ShowWithoutBlocking(); }

int QtGui::ShowProgressModal(TProgressForm& form) { return Window(form).ShowModal(); }

void QtGui::CloseProgress(TProgressForm& form) {
  if (progress_ && &progress_->Form() == &form) progress_->hide();
}

void QtGui::RepaintProgress(TProgressForm& form) {
  if (progress_ && &progress_->Form() == &form) progress_->RepaintNow();
}

void QtGui::SetCursor(Cursor cursor) {
  const bool busy = cursor == Cursor::Hourglass;
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtGui::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtGui::WaitForMessages(MainThreadInbox& wake) {
  // Work posted from another thread wakes the event wait; a wake that comes before the
  // wait starts makes the wait return at once.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  wake.SetWakeHook([dispatcher] { dispatcher->wakeUp(); });
  if (!wake.Empty()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int QtGui::GridTextWidth(const std::string& text) {
  return QFontMetrics(font_).horizontalAdvance(QString::fromStdString(text));
}

int QtGui::GridLineHeight() { return QFontMetrics(font_).lineSpacing(); }

namespace qtgui {

void PlaceOnScreen(QWidget& window, const QPoint& designed, const QSize& frame) {
  const QScreen* screen = QGuiApplication::screenAt(designed);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.move(designed);
    return;
  }
  const QRect room = screen->availableGeometry();
  const QSize outer = window.size() + frame;
  QPoint at = designed;
  at.setX(std::min(at.x(), room.x() + room.width() - outer.width()));
  at.setY(std::min(at.y(), room.y() + room.height() - outer.height()));
  // A window larger than the screen keeps its caption and left edge in view.
  at.setX(std::max(at.x(), room.x()));
  at.setY(std::max(at.y(), room.y()));
  window.move(at);
}

}  // namespace qtgui
