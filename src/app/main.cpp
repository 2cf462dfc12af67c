// The program entry: the real OS, the toolkit that can be reached, one run sequence.
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "app/toolkit.h"
#include "comm/comm_device.h"
#include "platform/comm_driver.h"
#include "run/run_sequence.h"
#include "state/program.h"

int main(int argc, char** argv) {
  // Dates are shown with the user's weekday and month names.
  std::setlocale(LC_TIME, "");
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  std::unique_ptr<Toolkit> gui = MakeToolkit();
  Program program(*gui, *gui, platform::SystemCommDriver());
  return RunSequence(program, arguments);
}
