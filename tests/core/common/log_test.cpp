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

TEST(Log, TheStoreIsARingOfTheNewestLines) {
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    // However many commands log, the store keeps the newest lines only.
    for (std::size_t i = 0; i < log::Store::kCapacity * 3 + 7; ++i) log::info("line %zu", i);
    const auto all = store.all();
    ASSERT_EQ(all.size(), log::Store::kCapacity);
    EXPECT_EQ(all.back().message, "line " + std::to_string(log::Store::kCapacity * 3 + 6));
    EXPECT_EQ(all.back().sequence, store.lastSequence());
    EXPECT_EQ(all.front().sequence + log::Store::kCapacity - 1, all.back().sequence);
    // Reading from a given point still returns exactly what came after it.
    const auto tail = store.since(store.lastSequence() - 3);
    ASSERT_EQ(tail.size(), 3u);
    EXPECT_EQ(tail.front().sequence, store.lastSequence() - 2);
    EXPECT_EQ(store.since(0).size(), log::Store::kCapacity);
    EXPECT_TRUE(store.since(store.lastSequence()).empty());
}

TEST(Log, DebugLinesNeverPushOutTheOthers) {
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    store.clear();
    const auto before = store.lastSequence();
    log::error("database can't be opened");
    log::info("display services started");
    // A burst of routine commands, more than both rings hold.
    for (std::size_t i = 0; i < log::Store::kCapacity + log::Store::kDebugCapacity; ++i)
        log::debug("command get for %zu displays", i);
    log::notice("quitting");

    const auto all = store.since(before);
    ASSERT_EQ(all.size(), 3 + log::Store::kDebugCapacity);
    EXPECT_EQ(all[0].message, "database can't be opened");
    EXPECT_EQ(all[1].message, "display services started");
    EXPECT_EQ(all.back().message, "quitting");
    // The newest debug lines, in order between them.
    EXPECT_EQ(all[2].message, "command get for " + std::to_string(log::Store::kCapacity) + " displays");
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].sequence, all[i].sequence);
    // Reading from a point inside the burst gives what followed it, both kinds merged.
    const auto tail = store.since(all[all.size() - 3].sequence);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.front().level, log::Level::debug);
    EXPECT_EQ(tail.back().message, "quitting");
}

TEST(Log, EachAreaHasItsOwnDebugSwitchAndRing) {
    auto& store = log::Store::shared();
    store.setMirrorToStderr(false);
    store.clear();
    const auto before = store.lastSequence();
    log::debug(log::Area::ddc, "read brightness of display %u", 2u);
    // A burst of automation commands, more than a ring holds, leaves the DDC line.
    for (std::size_t i = 0; i < log::Store::kDebugCapacity + 5; ++i) log::debug(log::Area::automation, "command %zu", i);
    auto all = store.since(before);
    ASSERT_EQ(all.size(), 1 + log::Store::kDebugCapacity);
    EXPECT_EQ(all.front().message, "read brightness of display 2");
    EXPECT_EQ(all.front().area, log::Area::ddc);
    EXPECT_EQ(log::categoryName(all.front().area), "ddc");
    EXPECT_EQ(all[1].message, "command 5");
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_LT(all[i - 1].sequence, all[i].sequence);

    // Switched off, an area's debug lines are dropped; its other levels and the other
    // areas' debug lines are kept.
    const auto switched = store.lastSequence();
    log::setDebugEnabled(log::Area::automation, false);
    log::debug(log::Area::automation, "command dropped");
    log::info(log::Area::automation, "commands turned on");
    log::debug(log::Area::layout, "arrangement kept");
    log::debug("display list read");
    log::setDebugEnabled(log::Area::automation, true);
    all = store.since(switched);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].message, "commands turned on");
    EXPECT_EQ(all[1].message, "arrangement kept");
    EXPECT_EQ(all[2].message, "display list read");
    EXPECT_EQ(all[2].area, log::Area::displays);
    EXPECT_TRUE(log::debugEnabled(log::Area::automation));
}
