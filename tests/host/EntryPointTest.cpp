#include <gtest/gtest.h>

#include "PluginHost.h"

using namespace vsbtest;

TEST(EntryPoint, RecordOfVelkSpireBand) {
    Instance plugin;
    EXPECT_EQ(plugin->magic, kEffectMagic);
    EXPECT_EQ(plugin->numParams, 59);
    EXPECT_EQ(plugin->numPrograms, 6);
}
