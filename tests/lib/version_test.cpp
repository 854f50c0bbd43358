#include "lib/version.h"

#include <gtest/gtest.h>

TEST(AppVersion, IsTheBuiltInVersion) { EXPECT_EQ(vantlecor::lib::app_version(), "1.9.6"); }
