/*
 * Runs one silent sample through an unprepared engine and expects silence on the left.
 */
#include <gtest/gtest.h>

#include "LimiterEngine.h"

TEST(LimiterEngineSmoke, ProcessesASample) {
    static vsb::LimiterEngine engine;
    const vsb::StereoSample y = engine.processSample(0.0f, 0.0f);
    EXPECT_EQ(y.left, 0.0f);
}
