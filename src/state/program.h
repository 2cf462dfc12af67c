// The program-wide state: the records run/ shares between jobs. One instance lives for
// the whole process; tests create a fresh one for each case. The parts below run/ never
// see it: they are handed the fields they use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "comm/comm_device.h"
#include "gui/main_thread_inbox.h"
#include "image/object_image.h"
#include "platform/platform.h"
#include "progress/progress_view.h"
#include "serial/port_pool.h"
#include "serial/tserial.h"
#include "state/mode_flags.h"
#include "state/model_names.h"

class Gui;

struct Program {
  Program(Gui& gui, ProgressView& progressView, comm::CommDriver& comm,
          Clock& clock = SystemClock());
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The pool entry named by a pool index (-3 .. 0).
  TSerial& Port(serial::PoolIndex poolIndex) { return PortPool.Port(poolIndex); }

  Gui& gui;
  // What the job's progress form draws through.
  ProgressView& progressView;
  comm::CommDriver& comm;
  // The clock of the line's and the windows' waits.
  Clock& clock;

  // Run control.
  std::vector<std::string> ArgList;
  platform::Handle ReadHandle = platform::kInvalidHandle;
  platform::Handle WriteHandle = platform::kInvalidHandle;
  bool PipeActive = false;
  std::uint8_t SwitchBits = 0;
  std::uint16_t ModeFlags = 0;
  std::string RequestedPort;
  std::string ObjectFileName;

  // Status reporting. The lock keeps lines from several threads whole.
  // 32 KiB of command (a Windows command line's limit) and a terminating NUL.
  std::array<char, 32769> PipeBuffer{};
  std::mutex ReportLock;

  // The image.
  image::ObjectImage ObjectImage;

  // Ports.
  std::vector<std::string> PortList{"COM1", "COM2", "COM3", "COM4"};
  serial::PortPool PortPool;

  // Models.
  std::array<std::string, 7> ModelNames = kStandardModelNames;
  bool CustomProduct = false;

  // Work for the main thread from the scan threads.
  MainThreadInbox Inbox;
  // The thread that created the program: the one that may touch windows and lines.
  std::thread::id MainThreadId = std::this_thread::get_id();
};
