// The station's window with Qt, drawn from the portable window model: the places come
// from LayOut, the texts and colours from the model and the view; every key and click
// goes through the model's rules before the station hears of it. A failure is said on
// its tile, never in a box.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/station_window_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QTimer;

namespace qtgui {

// The tiles, painted; the window's keyboard focus rests here while a tile has the
// model's focus.
class TileArea : public QWidget {
 public:
  TileArea(station::StationWindowModel& model, QWidget* parent);
  void SetLayout(const station::WindowLayout& layout) { layout_ = layout; }
  std::function<void(int)> tileClicked;
  // The lines each tile showed at its last paint, as drawn (elided where they did not fit).
  const std::vector<std::vector<std::string>>& Drawn() const { return drawn_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  station::StationWindowModel& model_;
  station::WindowLayout layout_;
  std::vector<std::vector<std::string>> drawn_;
};

class StationWindow : public QWidget {
 public:
  StationWindow(station::StationWindowModel& model, station::StationWindowHost& host);
  ~StationWindow() override;

  // Asks the host for the view and brings every widget in line with it.
  void Refresh();
  int Beeps() const { return beeps_; }
  QPushButton* StartButton() const { return start_; }
  QPushButton* StopButton() const { return stop_; }
  QCheckBox* SoundBox() const { return sound_; }
  QLabel* Header() const { return header_; }
  QLabel* LogLabel() const { return log_; }
  TileArea* Tiles() const { return tiles_; }
  const station::WindowLayout& Layout() const { return layout_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Do(station::WindowAction action);
  void Forward(const std::optional<station::WindowAction>& action);
  void Place();
  void ShowFocus();
  void Sync();

  station::StationWindowModel& model_;
  station::StationWindowHost& host_;
  station::WindowLayout layout_;
  QLabel* header_;
  QPushButton* start_;
  QPushButton* stop_;
  QCheckBox* sound_;
  QLabel* log_;
  QScrollArea* scroll_;
  TileArea* tiles_;
  QTimer* timer_;
  int beeps_ = 0;
  bool closing_ = false;  // closed while the station ran: closes once it has ended
};

// The question of what to program: the image (typed or chosen with the open dialog)
// with its product and checksum, the ports ticked in the system's list or written as a
// range.
class ChoiceDialog : public QDialog {
 public:
  ChoiceDialog(const station::StationChoice& choice, station::StationWindowHost& host);
  station::StationChoice Choice() const { return choice_; }
  QLineEdit* ImageField() const { return image_; }
  QLineEdit* PortsField() const { return ports_; }
  QLabel* ImageLine() const { return imageLine_; }
  QLabel* PortsLine() const { return portsLine_; }
  QPushButton* OkButton() const { return ok_; }
  QListWidget* PortList() const { return list_; }

 private:
  void Check();
  void FieldToList();
  void ListToField();

  station::StationWindowHost& host_;
  station::StationChoice choice_;
  QLineEdit* image_;
  QLabel* imageLine_;
  QListWidget* list_;
  QLineEdit* ports_;
  QLabel* portsLine_;
  QPushButton* ok_;
  bool syncing_ = false;
};

// The toolkit's side of the seam.
class QtStationWindowView : public station::StationWindowView {
 public:
  explicit QtStationWindowView(const std::string& platform);
  ~QtStationWindowView() override;
  bool AskChoice(station::StationChoice& choice, station::StationWindowHost& host) override;
  void Run(station::StationWindowModel& model, station::StationWindowHost& host) override;

 private:
  std::unique_ptr<QObject> app_;
};

}  // namespace qtgui
