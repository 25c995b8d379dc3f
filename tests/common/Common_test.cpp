#include <gtest/gtest.h>

#include "Common.h"

TEST(CommonSmoke, JoinsWithOneSeparator) {
  EXPECT_EQ(Common::JoinPath("C:\\dst", "a.txt", PathStyle::Windows), "C:\\dst\\a.txt");
}
