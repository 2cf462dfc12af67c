#include "toolkit/qt/station_window_qt.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "toolkit/qt/qt_platform.h"

namespace qtgui {
namespace {

using station::StationWindowModel;
using station::WindowAction;
using station::WindowKey;

constexpr int kRefreshMs = 100;
constexpr char kTitle[] = "Downloader Station";

QColor Colour(std::uint32_t rgb) {
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The tile's ground: its state's colour, faint, so a failed tile reads red at a glance.
QColor Faint(const QColor& c) {
  return QColor((c.red() + 5 * 255) / 6, (c.green() + 5 * 255) / 6, (c.blue() + 5 * 255) / 6);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The system's text size: 1 at 96 dots per inch.
double ScaleOf(const QWidget& w) { return std::max(1.0, w.logicalDpiY() / 96.0); }

std::optional<WindowKey> KeyOf(const QKeyEvent& e) {
  const Qt::KeyboardModifiers mods = e.modifiers() & ~Qt::KeypadModifier;
  switch (e.key()) {
    case Qt::Key_Tab:
      if (mods == Qt::NoModifier) return WindowKey::kTab;
      if (mods == Qt::ShiftModifier) return WindowKey::kBackTab;
      return std::nullopt;
    case Qt::Key_Backtab:
      return WindowKey::kBackTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return mods == Qt::NoModifier ? std::optional(WindowKey::kEnter) : std::nullopt;
    case Qt::Key_Space:
      return mods == Qt::NoModifier ? std::optional(WindowKey::kSpace) : std::nullopt;
    case Qt::Key_F5:
      return WindowKey::kF5;
    case Qt::Key_Escape:
      return WindowKey::kEscape;
    case Qt::Key_R:
      return mods == Qt::NoModifier ? std::optional(WindowKey::kR) : std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

TileArea::TileArea(StationWindowModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setFocusPolicy(Qt::ClickFocus);
}

void TileArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const station::StationView& view = model_.View();
  const double scale = ScaleOf(*this);
  const int pad = static_cast<int>(4 * scale);
  const int band = static_cast<int>(6 * scale);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics fm(font());
  const int line = fm.height();
  drawn_.assign(layout_.tiles.size(), {});
  for (std::size_t i = 0; i < layout_.tiles.size(); ++i) {
    const Rect& r = layout_.tiles[i];
    const QRect box(r.left, r.top, r.width, r.height);
    station::Tile tile;
    if (i < view.tiles.size()) tile = view.tiles[i];
    const QColor tone = Colour(station::ToneColour(tile.tone));
    p.fillRect(box, Faint(tone));
    p.fillRect(QRect(box.left(), box.top(), band, box.height()), tone);
    const bool focused = hasFocus() && model_.FocusedTile() == static_cast<int>(i);
    p.setPen(QPen(focused ? palette().highlight().color() : QColor(0x90, 0x90, 0x90),
                  focused ? 3 * scale : 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().text().color());

    const station::TileText text = station::TextOf(tile, view.watch);
    const int left = box.left() + band + pad;
    const int width = box.right() - pad - left;
    int y = box.top() + pad;
    auto say = [&](const std::string& s, const QFont& f) {
      const QString shown = QFontMetrics(f).elidedText(Q(s), Qt::ElideRight, width);
      p.setFont(f);
      p.drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, shown);
      drawn_[i].push_back(shown.toStdString());
      y += line;
    };
    auto bar = [&] {
      if (!tile.showBar) {
        y += line;
        return;
      }
      const QString percent = QString::number(tile.percent) + " %";
      const int percentWidth = fm.horizontalAdvance("100 %") + pad;
      const QRect frame(left, y + 2, std::max(width - percentWidth, 10), line - 4);
      p.setPen(QColor(0x70, 0x70, 0x70));
      p.setBrush(Qt::white);
      p.drawRect(frame.adjusted(0, 0, -1, -1));
      const int filled =
          tile.packetsTotal > 0 ? (frame.width() - 2) * tile.packetsDone / tile.packetsTotal : 0;
      p.fillRect(QRect(frame.left() + 1, frame.top() + 1, filled, frame.height() - 2), tone);
      p.setPen(palette().text().color());
      p.setFont(font());
      p.drawText(QRect(frame.right() + pad, y, percentWidth, line),
                 Qt::AlignLeft | Qt::AlignVCenter, percent);
      y += line;
    };
    if (layout_.compact) {
      say(text.title + "  " + text.state, bold);
      bar();
      say(text.result, font());
    } else {
      say(text.title, bold);
      say(text.state, font());
      bar();
      // The result whole, over the lines left above the counts, where it fits.
      const int left_over = box.bottom() - pad - y - (text.counts.empty() ? 0 : line);
      const QRect room(left, y, width, left_over);
      const QRect needed =
          fm.boundingRect(QRect(left, y, width, 10000), Qt::TextWordWrap, Q(text.result));
      if (needed.height() > line && needed.height() <= left_over) {
        p.setFont(font());
        p.drawText(room, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Q(text.result));
        drawn_[i].push_back(text.result);
        y += needed.height();
      } else {
        say(text.result, font());
      }
      if (!text.counts.empty()) {
        y = std::max(y, box.bottom() - pad - line);
        say(text.counts, font());
      }
    }
  }
}

void TileArea::mousePressEvent(QMouseEvent* event) {
  for (std::size_t i = 0; i < layout_.tiles.size(); ++i) {
    const Rect& r = layout_.tiles[i];
    if (QRect(r.left, r.top, r.width, r.height).contains(event->position().toPoint())) {
      if (tileClicked) tileClicked(static_cast<int>(i));
      return;
    }
  }
}

StationWindow::StationWindow(StationWindowModel& model, station::StationWindowHost& host)
    : model_(model), host_(host) {
  setWindowTitle(kTitle);
  setAttribute(Qt::WA_DeleteOnClose, false);
  header_ = new QLabel(this);
  header_->setTextFormat(Qt::RichText);
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  start_ = new QPushButton("&Start", this);
  stop_ = new QPushButton("S&top", this);
  sound_ = new QCheckBox("Sound on &failure", this);
  log_ = new QLabel(this);
  log_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  tiles_ = new TileArea(model_, nullptr);
  scroll_->setWidget(tiles_);
  QObject::connect(start_, &QPushButton::clicked, [this] { Do(WindowAction::kStart); });
  QObject::connect(stop_, &QPushButton::clicked, [this] { Do(WindowAction::kStop); });
  QObject::connect(sound_, &QCheckBox::clicked, [this] {
    model_.SetFocus(StationWindowModel::Focus::kSound);
    model_.Act(WindowAction::kToggleSound);
    Sync();
  });
  tiles_->tileClicked = [this](int tile) {
    model_.SetFocus(StationWindowModel::Focus::kTile, tile);
    ShowFocus();
  };
  timer_ = new QTimer(this);
  QObject::connect(timer_, &QTimer::timeout, [this] { Refresh(); });
  timer_->start(kRefreshMs);
  qApp->installEventFilter(this);
  const int ports = static_cast<int>(host_.Poll().tiles.size());
  // Full tiles in three or four columns where the screen has room for them.
  const QSize wanted(ports > 9 ? 980 : 760, ports > 16 ? 700 : ports > 8 ? 560 : 460);
  resize(wanted * ScaleOf(*this));
  Refresh();
  ShowFocus();
}

StationWindow::~StationWindow() { qApp->removeEventFilter(this); }

void StationWindow::Refresh() {
  if (model_.Update(host_.Poll())) {
    QApplication::beep();
    ++beeps_;
  }
  if (layout_.tiles.size() != model_.View().tiles.size()) Place();
  Sync();
  if (closing_ && !model_.StopEnabled()) close();
}

void StationWindow::Sync() {
  const station::StationView& v = model_.View();
  start_->setEnabled(model_.StartEnabled());
  stop_->setEnabled(model_.StopEnabled());
  stop_->setText(Q(model_.StopCaption()));
  sound_->setChecked(model_.SoundOn());
  std::string second = station::TotalsLine(v.totals, v.watch);
  if (!v.next.empty()) second += "  \u2014  Next: " + v.next;
  const std::vector<std::string> verdict = station::VerdictSentences(v.verdict);
  std::string said;
  for (const std::string& s : verdict) said += (said.empty() ? "" : "\n") + s;
  header_->setToolTip(Q(said));
  header_->setText("<b>Image " + Q(station::ImageLine(v.image)).toHtmlEscaped() + "</b><br>" +
                   Q(second).toHtmlEscaped());
  log_->setText(v.logPath.empty() ? "No log" : "Log: " + Q(v.logPath));
  tiles_->update();
}

void StationWindow::Place() {
  layout_ = station::LayOut(static_cast<int>(model_.View().tiles.size()), width(), height(),
                            ScaleOf(*this));
  auto set = [](QWidget* w, const Rect& r) { w->setGeometry(r.left, r.top, r.width, r.height); };
  set(header_, layout_.header);
  set(start_, layout_.startButton);
  set(stop_, layout_.stopButton);
  set(sound_, layout_.muteBox);
  set(log_, layout_.logLabel);
  set(scroll_, layout_.tileArea);
  const bool scrolls = layout_.contentHeight > layout_.tileArea.height;
  scroll_->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  // A scroll bar takes its width from the tiles: lay them out again in what is left.
  if (scrolls) {
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    station::WindowLayout narrower = station::LayOut(static_cast<int>(model_.View().tiles.size()),
                                                     width() - bar, height(), ScaleOf(*this));
    layout_.tiles = narrower.tiles;
    layout_.columns = narrower.columns;
    layout_.rows = narrower.rows;
    layout_.compact = narrower.compact;
    layout_.contentHeight = narrower.contentHeight;
  }
  tiles_->SetLayout(layout_);
  tiles_->resize(
      layout_.tileArea.width - (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0),
      std::max(layout_.contentHeight, layout_.tileArea.height));
  tiles_->update();
}

void StationWindow::resizeEvent(QResizeEvent*) { Place(); }

void StationWindow::closeEvent(QCloseEvent* event) {
  // Closing while modules are under way is a Stop: the window closes once they end.
  // Asked again, it breaks them off, as the second Stop does.
  if (model_.StopEnabled()) {
    event->ignore();
    closing_ = true;
    Do(WindowAction::kStop);
    return;
  }
  event->accept();
}

void StationWindow::Do(WindowAction action) { Forward(model_.Press(action)); }

void StationWindow::Forward(const std::optional<WindowAction>& action) {
  if (action) host_.Perform(*action, model_.FocusedTile());
  Refresh();
  ShowFocus();
}

void StationWindow::ShowFocus() {
  QWidget* target = tiles_;
  switch (model_.FocusKind()) {
    case StationWindowModel::Focus::kStart:
      if (start_->isEnabled()) target = start_;
      break;
    case StationWindowModel::Focus::kStop:
      if (stop_->isEnabled()) target = stop_;
      break;
    case StationWindowModel::Focus::kSound:
      target = sound_;
      break;
    case StationWindowModel::Focus::kTile: {
      const int t = model_.FocusedTile();
      if (t >= 0 && static_cast<std::size_t>(t) < layout_.tiles.size()) {
        const Rect& r = layout_.tiles[static_cast<std::size_t>(t)];
        scroll_->ensureVisible(r.left + r.width / 2, r.top + r.height / 2, r.width / 2,
                               r.height / 2);
      }
      break;
    }
  }
  target->setFocus(Qt::TabFocusReason);
  tiles_->update();
}

bool StationWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return false;
  const std::optional<WindowKey> key = KeyOf(*static_cast<QKeyEvent*>(event));
  if (!key) return false;
  Forward(model_.Key(*key));
  return true;
}

ChoiceDialog::ChoiceDialog(const station::StationChoice& choice, station::StationWindowHost& host)
    : host_(host), choice_(choice) {
  setWindowTitle("Downloader Station: what to program");
  auto* grid = new QGridLayout(this);
  auto* imageLabel = new QLabel("&Image:", this);
  image_ = new QLineEdit(Q(choice.image), this);
  imageLabel->setBuddy(image_);
  auto* browse = new QPushButton("&Browse...", this);
  imageLine_ = new QLabel(this);
  imageLine_->setWordWrap(true);
  auto* listLabel = new QLabel("Ports of this &system:", this);
  list_ = new QListWidget(this);
  listLabel->setBuddy(list_);
  for (const std::string& p : host_.SystemPorts()) {
    auto* item = new QListWidgetItem(Q(p), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  auto* portsLabel = new QLabel("&Ports (COM1-COM8, COM12):", this);
  ports_ = new QLineEdit(Q(station::FieldOfPorts(choice.ports)), this);
  portsLabel->setBuddy(ports_);
  portsLine_ = new QLabel(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  grid->addWidget(imageLabel, 0, 0);
  grid->addWidget(image_, 0, 1);
  grid->addWidget(browse, 0, 2);
  grid->addWidget(imageLine_, 1, 1, 1, 2);
  grid->addWidget(listLabel, 2, 0, Qt::AlignTop);
  grid->addWidget(list_, 2, 1, 1, 2);
  grid->addWidget(portsLabel, 3, 0);
  grid->addWidget(ports_, 3, 1, 1, 2);
  grid->addWidget(portsLine_, 4, 1, 1, 2);
  grid->addWidget(buttons, 5, 0, 1, 3);
  QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QObject::connect(browse, &QPushButton::clicked, [this] {
    const QString dir = image_->text().isEmpty() ? QString() : QFileInfo(image_->text()).path();
    // Qt's own dialog: the same on every desktop, driven by keys in the tests.
    const QString file = QFileDialog::getOpenFileName(this, "Open image", dir,
                                                      "Object images (*.obj *.hex);;All files (*)",
                                                      nullptr, QFileDialog::DontUseNativeDialog);
    if (!file.isEmpty()) image_->setText(file);
  });
  QObject::connect(image_, &QLineEdit::textChanged, [this] { Check(); });
  QObject::connect(ports_, &QLineEdit::textChanged, [this] {
    FieldToList();
    Check();
  });
  QObject::connect(list_, &QListWidget::itemChanged, [this] { ListToField(); });
  resize(560, 420);
  FieldToList();
  Check();
}

void ChoiceDialog::Check() {
  bool usable = false;
  const std::string file = image_->text().toStdString();
  imageLine_->setText(file.empty() ? "No image chosen" : Q(host_.DescribeImage(file, usable)));
  std::string error;
  const std::vector<std::string> ports = station::PortsOfField(ports_->text().toStdString(), error);
  portsLine_->setText(ports.empty() ? Q(error)
                                    : QString::number(ports.size()) +
                                          (ports.size() == 1 ? " port" : " ports"));
  ok_->setEnabled(usable && !ports.empty());
  choice_.image = file;
  choice_.ports = ports;
}

void ChoiceDialog::FieldToList() {
  if (syncing_) return;
  syncing_ = true;
  std::string error;
  const std::vector<std::string> ports = station::PortsOfField(ports_->text().toStdString(), error);
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    const bool named =
        std::find(ports.begin(), ports.end(), item->text().toStdString()) != ports.end();
    item->setCheckState(named ? Qt::Checked : Qt::Unchecked);
  }
  syncing_ = false;
}

void ChoiceDialog::ListToField() {
  if (syncing_) return;
  syncing_ = true;
  // The ticked ports, and any the field names that the system's list does not hold.
  std::string error;
  std::vector<std::string> ports;
  std::vector<std::string> listed;
  for (int i = 0; i < list_->count(); ++i) {
    listed.push_back(list_->item(i)->text().toStdString());
    if (list_->item(i)->checkState() == Qt::Checked) ports.push_back(listed.back());
  }
  for (const std::string& p : station::PortsOfField(ports_->text().toStdString(), error))
    if (std::find(listed.begin(), listed.end(), p) == listed.end()) ports.push_back(p);
  ports_->setText(Q(station::FieldOfPorts(ports)));
  syncing_ = false;
  Check();
}

namespace {
int argumentCount = 3;
char argument0[] = "qvstation";
char argument1[] = "-platform";
char argument2[16] = "";
char* arguments[] = {argument0, argument1, argument2, nullptr};
}  // namespace

QtStationWindowView::QtStationWindowView(const std::string& platform) {
  if (QApplication::instance() != nullptr) return;
  if (platform.empty() || platform.size() >= sizeof argument2) {
    argumentCount = 1;
  } else {
    platform.copy(argument2, platform.size());
  }
  app_ = std::make_unique<QApplication>(argumentCount, arguments);
  QApplication::setApplicationName(kTitle);
}

QtStationWindowView::~QtStationWindowView() = default;

bool QtStationWindowView::AskChoice(station::StationChoice& choice,
                                    station::StationWindowHost& host) {
  ChoiceDialog dialog(choice, host);
  if (dialog.exec() != QDialog::Accepted) return false;
  choice = dialog.Choice();
  return true;
}

void QtStationWindowView::Run(station::StationWindowModel& model,
                              station::StationWindowHost& host) {
  StationWindow window(model, host);
  window.show();
  QEventLoop loop;
  // The window is hidden once its close is accepted.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!window.isVisible()) loop.quit();
  });
  watch.start(50);
  loop.exec();
}

}  // namespace qtgui

extern "C" __attribute__((visibility("default"))) station::StationWindowView*
DownloaderMakeStationWindow() {
  const std::string platform = qtgui::ReachablePlatform();
  if (platform.empty()) return nullptr;
  return new qtgui::QtStationWindowView(platform);
}
