#include "state/program.h"

#include <gtest/gtest.h>

#include "platform/comm_driver.h"
#include "support/scripted_gui.h"

// A fresh program starts from the start-up state the rest of the tool relies on.
TEST(ProgramState, StartsWithFourPortsAndNoHandles) {
  testing_support::ScriptedGui gui;
  Program program(gui, gui, platform::SystemCommDriver());
  EXPECT_EQ(program.PortList, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
  EXPECT_EQ(program.WriteHandle, platform::kInvalidHandle);
  EXPECT_FALSE(program.PipeActive);
  EXPECT_FALSE(program.CustomProduct);
  EXPECT_EQ(program.ModelNames[2], "Quorvatrine B");
}
