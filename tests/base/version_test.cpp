#include "base/version.h"

#include <gtest/gtest.h>

TEST(AppVersion, IsTheBuiltInVersion) { EXPECT_EQ(vantlecor::base::app_version(), "1.9.6"); }
