// The gauges' 112 lines, told by the download run's slot observer and written to a real
// file as a batch run's output would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "download/download.h"
#include "progress/progress_form.h"
#include "report/report.h"
#include "state/program.h"
#include "support/fake_clock.h"
#include "support/output_file.h"
#include "support/scripted_gui.h"
#include "support/scripted_port.h"

using namespace testing_support;

namespace {

class ProgressStepsTest : public testing::Test {
 protected:
  // Prompts are off in this fixture, so a report shows no dialog and the output file alone is
  // compared.
  void SetUp() override { program_.ModeFlags = mfNoPrompts; }
  // A fresh output file for the lines that follow.
  void Capture() { program_.WriteHandle = out_.Restart(); }
  std::string Output() const { return out_.Contents(); }
  // Slot 2 of a model C image gets `packets` packets.
  void LoadSlots(int packets) {
    // Starting from an empty image keeps bytes of an earlier case out of this one; the cases below
    // load different packet counts one after another.
    program_.ObjectImage = image::ObjectImage{};
    program_.ObjectImage.bytes[image::kDeviceTypeOffset] = 3;
    program_.ObjectImage.bytes[image::kSlotCountOffset] = 3;
    // A slot's record begins with its packet count, held in one byte, so `packets` must stay
    // within 0 to 255. The tests go up to 128.
    program_.ObjectImage.bytes[image::kSlotsOffset + image::kSlotRecordSize * 2] =
        static_cast<std::uint8_t>(packets);
    // Must come after the bytes are set, since the gauges take their maximum from the image. It
    // also puts the progress back to 0, which the cases in a loop rely on.
    form_.AssignProgressBars();
  }

  OutputFile out_;
  ScriptedGui gui_;
  ScriptedDriver driver_;
  FakeClock clock_;
  // Members are built in the order written: the form needs program_'s port list and image, and the
  // observer needs the form and the reporter, so this order must stay.
  Program program_{gui_, gui_, driver_, clock_};
  TProgressForm form_{gui_, gui_, program_.PortList, program_.ObjectImage, clock_};
  report::Reporter report_{program_};
  ProgressSlotObserver observer_{form_, report_, true};
};

struct StepCase {
  int packets, steps;
  std::vector<int> percents;  // of the lines, in order
};

TEST_F(ProgressStepsTest, EachStepWritesTheSlotsPercentage) {
  // Percentages are cut, not rounded: 2 of 3 is 66.6 and gives 66, 1 of 128 is 0.78 and gives 0, 2
  // of 128 is 1.56 and gives 1.
  const StepCase cases[] = {
      {3, 3, {33, 66, 100}},
      {3, 4, {33, 66, 100, 100}},  // the gauge stops at its maximum
      {128, 2, {0, 1}},
      {1, 1, {100}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.packets) + " packets");
    LoadSlots(c.packets);
    Capture();
    for (int i = 0; i < c.steps; ++i) observer_.Step(2);
    std::string expected;
    for (int p : c.percents) expected += Inf("112-SLOT=2 PROGRESS=" + std::to_string(p) + "%");
    EXPECT_EQ(Visible(Output()), Visible(expected));
    // Steps beyond the last packet still write a line but don't move the gauge: 4 steps on 3
    // packets leave 3.
    EXPECT_EQ(form_.Slots[2].progress, std::min(c.steps, c.packets));
  }
}

TEST_F(ProgressStepsTest, FullSlotOf128EndsAtOneHundred) {
  LoadSlots(128);
  Capture();
  for (int i = 0; i < 128; ++i) observer_.Step(2);
  const std::string out = Output();
  // Each line opens with one 0x01 byte, so counting them counts the lines, one for each step even
  // where the percentage repeats.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\x01'), 128);
  EXPECT_EQ(out.substr(0, Inf("112-SLOT=2 PROGRESS=0%").size()), Inf("112-SLOT=2 PROGRESS=0%"));
  const std::string last = Inf("112-SLOT=2 PROGRESS=100%");
  EXPECT_EQ(out.substr(out.size() - last.size()), last);
}

TEST_F(ProgressStepsTest, WithoutUpdatesOrForNoGaugeNothingIsWritten) {
  LoadSlots(5);
  Capture();
  ProgressSlotObserver withoutUpdates(form_, report_, false);
  withoutUpdates.Step(2);
  // Neither 8 nor -1 has a gauge, so even the observer with updates on must write nothing.
  observer_.Step(8);
  observer_.Step(-1);
  EXPECT_EQ(Output(), "");
  // Turning updates off silences the line but not the gauge, which the single step still moved to
  // 1.
  EXPECT_EQ(form_.Slots[2].progress, 1);
}

}  // namespace
