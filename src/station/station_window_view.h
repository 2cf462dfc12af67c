// What the station's window asks of a toolkit, and what the window asks of the station:
// a toolkit (Qt, Win32) implements StationWindowView and draws the portable window model
// (station_window.h) from the views the host gives; the operator's actions go back to
// the host through the model's rules. Every call is made on the window's thread.
#pragma once

#include <string>
#include <vector>

#include "station/station_view.h"
#include "station/station_window.h"

namespace station {

class StationWindowHost {
 public:
  virtual ~StationWindowHost() = default;
  // The station as it is now; the window asks about every 100 ms.
  virtual StationView Poll() = 0;
  // An action the model let through: Start, Stop (the first lets downloads finish, the
  // second breaks off) or Rearm of port `tile`.
  virtual void Perform(WindowAction action, int tile) = 0;
  // For the question of what to program: the image's line (file, product, firmware,
  // checksum), or why it cannot be downloaded with `usable` false.
  virtual std::string DescribeImage(const std::string& file, bool& usable) = 0;
  // The serial ports the system knows, for the list to tick.
  virtual std::vector<std::string> SystemPorts() = 0;
};

class StationWindowView {
 public:
  virtual ~StationWindowView() = default;
  // Asks for the image and the ports, starting from `choice` (the last one); false when
  // the operator gives up.
  virtual bool AskChoice(StationChoice& choice, StationWindowHost& host) = 0;
  // Shows the window and runs it until the operator closes it. Closing while the
  // station runs is a Stop, as the button (asked again, it breaks off), and the window
  // closes once the station has ended.
  virtual void Run(StationWindowModel& model, StationWindowHost& host) = 0;
};

// The name of the factory a toolkit module exports: StationWindowView* (*)(), null when
// no display can be reached.
inline constexpr char kStationWindowFactory[] = "DownloaderMakeStationWindow";

}  // namespace station
