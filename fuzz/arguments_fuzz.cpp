// ParseArguments over arbitrary words, in a folder holding a few real files. The
// command-line fault classes are expected outcomes; anything else is a finding.
//
// Input: the words separated by NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gui/main_thread_inbox.h"
#include "platform/comm_driver.h"
#include "run/arguments.h"
#include "state/program.h"
#include "toolkit/toolkit.h"

namespace {

// Nothing is shown; every window counts as closed.
class SilentGui : public Toolkit {
 public:
  void SetTitle(const std::string&) override {}
  void Beep(std::uint32_t) override {}
  void ShowErrorDialog(const std::string&) override {}
  void ShowMessageBox(const std::string&) override {}
  bool ShowOpenDialog(const OpenDialogRequest&, std::string&) override { return false; }
  int ShowInfoWindow(const InfoWindowContent&) override { return kModalCancel; }
  void ShowProgress(TProgressForm&) override {}
  int ShowProgressModal(TProgressForm&) override { return kModalCancel; }
  void CloseProgress(TProgressForm&) override {}
  void RepaintProgress(TProgressForm&) override {}
  void SetCursor(Cursor) override {}
  void ProcessMessages() override {}
  void WaitForMessages(MainThreadInbox&) override {}
  int GridTextWidth(const std::string& text) override { return static_cast<int>(text.size()); }
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// A folder of its own with an object file, a master program and a file without an
// extension, made current once for the whole run.
struct Folder {
  Folder() {
    std::random_device random;
    path = std::filesystem::temp_directory_path() /
           ("dlfuzz-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path);
    for (const char* name : {"prog.obj", "master.exe", "plain", "two words.obj"}) {
      std::ofstream(path / name) << "x";
    }
    std::filesystem::create_directories(path / "dir.obj");
    std::filesystem::current_path(path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder;
  static SilentGui gui;
  static comm::CommDriver& comm = platform::SystemCommDriver();

  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }

  Program program(gui, gui, comm);
  program.WriteHandle = 1;  // a redirected output, as batch runs have
  CollectCommandLine(program, words);
  try {
    ParseArguments(program);
  } catch (const EInvalidSwitch&) {
    return 0;
  } catch (const EDuplicateSwitch&) {
    return 0;
  } catch (const EUnavailableSwitch&) {
    return 0;
  } catch (const EDuplicateFileName&) {
    return 0;
  } catch (const EMissingParameter&) {
    return 0;
  } catch (const EFileNotFound&) {
    return 0;
  } catch (const EPipeCreation&) {
    return 0;
  } catch (const EHelp&) {
    return 0;
  }

  // A parse that succeeded leaves a state the jobs can rely on.
  Require(program.RequestedPort == "AUTO" ||
          (program.RequestedPort.size() >= 4 && program.RequestedPort.size() <= 5 &&
           program.RequestedPort.compare(0, 3, "COM") == 0));
  for (const std::string& port : program.PortList) Require(port.size() <= 5);
  Require(program.ObjectFileName.empty() || platform::FileExists(program.ObjectFileName));
  return 0;
}
