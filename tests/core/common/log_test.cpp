#include <gtest/gtest.h>

#include "core/common/log.hpp"

using namespace vistrel;

TEST(Log, EntriesAreNumberedAndRenderedPrintfStyle) {
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    const auto before = store.lastSequence();
    log::info("display %u switched off", 7u);
    log::notice("mode %ldx%ld set in %.*f ms", 1920L, 1080L, 1, 12.345);
    auto entries = store.since(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "display 7 switched off");
    EXPECT_EQ(entries[1].message, "mode 1920x1080 set in 12.3 ms");
    EXPECT_EQ(entries[1].sequence, entries[0].sequence + 1);
    EXPECT_EQ(entries[1].level, log::Level::notice);
}
