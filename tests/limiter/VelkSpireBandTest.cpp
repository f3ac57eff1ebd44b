#include <gtest/gtest.h>

#include "VelkSpireBand.h"

TEST(VelkSpireBandRegistration, CountsAndIdentity) {
    vsb::VelkSpireBand plugin;
    EXPECT_EQ(plugin.numParameters(), 59);
    EXPECT_EQ(plugin.numPrograms(), 6);
    EXPECT_EQ(plugin.params.back().id, "corr");
}
