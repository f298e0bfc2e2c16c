// The magnetometer's first turn as kept in the settings store between runs.

#include "calibration/CompassStepText.h"

#include <gtest/gtest.h>

namespace {

// Builds a turn whose centre and averages include values such as -1/3 and axis/7 that have no
// short decimal form, so only a text form keeping every bit of each double can pass the exact
// comparisons below; each axis gets six block averages.
CCompassCalib::StepData SampleTurn() {
    CCompassCalib::StepData turn;
    turn.centre = {2.5, -1.0 / 3.0, 41.25};
    turn.minimum = {-19.125, -22.0, 40.0};
    turn.maximum = {24.0, 21.5, 42.5};
    for (std::size_t axis = 0; axis < 3; ++axis)
        for (int block = 0; block < 6; ++block)
            turn.averages[axis].push_back(0.1 * block - static_cast<double>(axis) / 7.0);
    turn.present = true;
    return turn;
}

TEST(CompassStepText, RoundTripsEveryNumberExactly) {
    const auto turn = SampleTurn();
    const auto back = rd::calib::FirstTurnFromText(rd::calib::FirstTurnToText(turn));
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->present);
    EXPECT_EQ(back->centre, turn.centre);
    EXPECT_EQ(back->minimum, turn.minimum);
    EXPECT_EQ(back->maximum, turn.maximum);
    EXPECT_EQ(back->averages, turn.averages);
}

TEST(CompassStepText, RefusesTextThatIsNotAWholeTurn) {
    const std::string good = rd::calib::FirstTurnToText(SampleTurn());
    auto fewBlocks = SampleTurn();
    for (auto& averages : fewBlocks.averages)
        averages.resize(4); // fewer than the five blocks of 40 samples
    auto unequal = SampleTurn();
    unequal.averages[2].pop_back();
    // Each of these texts must be refused: empty text, the first two characters replaced by "v2",
    // only the first half, an extra ";1" field, a trailing "x", a turn with four blocks per axis,
    // axes of unequal length, and a record whose average lists are empty.
    for (const std::string& text :
         {std::string(), std::string("v2") + good.substr(2), good.substr(0, good.size() / 2),
          good + ";1", good + "x", rd::calib::FirstTurnToText(fewBlocks),
          rd::calib::FirstTurnToText(unequal), std::string("v1;1,2,3;1,2,3;1,2,3;;;")})
        EXPECT_FALSE(rd::calib::FirstTurnFromText(text).has_value()) << text;
}

} // namespace
