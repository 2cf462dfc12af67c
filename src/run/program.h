// The program-wide state: the records every Part shares. One instance lives for the
// whole process; tests create a fresh one for each case.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/object_image.h"
#include "platform/platform.h"
#include "run/main_thread_inbox.h"
#include "serial/comm_device.h"
#include "serial/tserial.h"

class Gui;
class TProgressForm;

// Mode flags (ModeFlags bits).
inline constexpr std::uint16_t mfCom = 0x02;
inline constexpr std::uint16_t mfNoInfo = 0x04;
inline constexpr std::uint16_t mfNoPrompts = 0x08;
inline constexpr std::uint16_t mfUpdates = 0x10;
inline constexpr std::uint16_t mfGetInfo = 0x20;
inline constexpr std::uint16_t mfPipe = 0x40;
inline constexpr std::uint16_t mfFile = 0x80;

// Pool indexes: -3 .. 0 name an entry; kNoPort stands for none.
inline constexpr std::int32_t kNoPort = -4;

struct Program {
  Program(Gui& gui, serial::CommDriver& comm);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The pool entry named by a pool index (-3 .. 0).
  TSerial& Port(std::int32_t poolIndex) { return PortPool[static_cast<std::size_t>(-poolIndex)]; }

  Gui& gui;
  serial::CommDriver& comm;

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
  std::array<TSerial, 4> PortPool;  // entry i is pool index -i
  std::mutex PoolLock;
  std::uint32_t BusyMask = 0;

  // Models.
  std::array<std::string, 7> ModelNames{"Unknown",       "Quorvatrine A", "Quorvatrine B",
                                        "Quorvatrine C", "Quorvatrine D", "Quorvatrine E",
                                        "Quorvatrine F"};
  bool CustomProduct = false;

  // Windows.
  std::unique_ptr<TProgressForm> ProgressForm;

  // Work for the main thread from the scan threads.
  MainThreadInbox Inbox;
  // The thread that created the program: the one that may touch windows and lines.
  std::thread::id MainThreadId = std::this_thread::get_id();
};
