#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "zolvo/zolvo_core.h"

TEST(SystemInfo, KnownKeysGiveStableTexts) {
    for (const char *key : {"os", "cpu_info", "gpu", "total_ram", "hostname", "version"}) {
        const char *first = zolvo_const_str(key);
        ASSERT_NE(first, nullptr) << key;
        EXPECT_FALSE(std::string(first).empty()) << key;
        EXPECT_EQ(first, zolvo_const_str(key)) << key; // same storage on every call
    }
    EXPECT_NE(std::string(zolvo_const_str("version")).find(ZOLVO_BUILD_TAG), std::string::npos);
}

TEST(SystemInfo, UnknownKeyIsRefused) {
    EXPECT_THROW(zolvo_const_str("no such key"), std::invalid_argument);
    EXPECT_THROW(zolvo_const_str(nullptr), std::invalid_argument);
}
