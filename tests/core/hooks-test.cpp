// Output hooks: the default string hook, the order and growth of the lists,
// and hooks added while the list runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/hooks.h"
#include "runtime/core/types.h"
#include "runtime/memory/memory.h"
#include "runtime/platform/gui-hooks.h"
#include "tests/platform/capture.h"

namespace kel::test {
namespace {

using test::ChunkCapture;

// SetUp prepares memory, frames and hooks before each test, and TearDown calls hooks::init again
// after it, so every test starts from the list that init sets up.
class Hooks : public testing::Test {
protected:
    void SetUp() override {
        memory::init();
        memory::init_frames();
        hooks::init();
    }
    void TearDown() override { hooks::init(); }

    // A string! cell over the code points, stored in units of `unit` bytes.
    static Cell make_string(const std::vector<uint32_t>& code_points, uint32_t unit, uint32_t head) {
        // Copies the first unit bytes of each 32-bit code point. The tail marks the end of the
        // units, and head becomes the cell's index where printing starts.
        NodeId node = memory::alloc_codepoints(code_points.size(), unit);
        SeriesBuffer* b = memory::buffer_of(node);
        for (size_t i = 0; i < code_points.size(); ++i) std::memcpy(b->head_ptr() + i * unit, &code_points[i], unit);
        b->tail = b->offset + code_points.size() * unit;
        return Cell{TYPE_STRING, head, node, 0};
    }

    static std::string printed(const Cell& value, bool newline) {
        // The capture collects what is printed while it lives, so text() is read before it goes
        // out of scope.
        ChunkCapture capture;
        run_print_hooks(value, newline);
        return ChunkCapture::text();
    }
};

TEST_F(Hooks, DefaultHookPrintsFromTheHeadInEveryUnit) {
    const std::vector<uint32_t> text = {'a', 'b', 'c', 0xE9, 'e', 'f'};
    for (uint32_t unit : {1u, 2u, 4u}) {
        // A head of 3 skips 'a', 'b' and 'c'. 0xE9 fits in a unit of one byte too, so all three
        // units give the same UTF-8.
        Cell s = make_string(text, unit, 3);
        EXPECT_EQ(printed(s, false), "\u00E9ef") << unit;
        EXPECT_EQ(printed(s, true), "\u00E9ef\n") << unit;
        Cell whole = make_string(text, unit, 0);
        EXPECT_EQ(printed(whole, false), "abc\u00E9ef") << unit;
    }
    // 0x1F600 needs a unit of four bytes; head 1 skips the 'x'.
    Cell wide = make_string({'x', 0x1F600}, 4, 1);
    EXPECT_EQ(printed(wide, true), "\U0001F600\n");
}

TEST_F(Hooks, HeadAtOrPastTheTailPrintsNothing) {
    // The string holds three code points, so a head of 3, 4 or the largest value prints no text,
    // but the newline is still written.
    for (uint32_t head : {3u, 4u, 0xFFFFFFFFu}) {
        Cell s = make_string({'a', 'b', 'c'}, 2, head);
        EXPECT_EQ(printed(s, false), "") << head;
        EXPECT_EQ(printed(s, true), "\n") << head;
    }
}

TEST_F(Hooks, UnknownUnitIsReported) {
    // A series of two 8-byte units, with its tail at 16 bytes, which the default hook reports as
    // an unknown encoding.
    NodeId node = memory::alloc_series(2, 8, 0);
    SeriesBuffer* b = memory::buffer_of(node);
    b->tail = b->offset + 16;
    EXPECT_EQ(printed(Cell{TYPE_STRING, 0, node, 0}, true), "Error: unknown string encoding: 8\n");
}

TEST_F(Hooks, DefaultHookSuspendsTheGui) {
    static std::vector<std::string> events;
    // The first two callbacks record the calls around the print; the events show it runs between
    // them.
    static const gui::Backend backend{[] { events.push_back("before"); }, [] { events.push_back("after"); }, nullptr};
    events.clear();
    gui::install_backend(&backend);
    std::string out = printed(make_string({'o', 'k'}, 1, 0), false);
    gui::install_backend(nullptr);
    EXPECT_EQ(out, "ok");
    EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
}

// Each named hook appends its name, and '+' when asked for a newline.
std::string calls;
template <char Name>
void named_hook(const Cell&, bool newline) {
    calls += Name;
    if (newline) calls += '+';
}

TEST_F(Hooks, SixthHookGrowsTheListAndKeepsTheOrder) {
    hooks::add(&named_hook<'1'>, nullptr);
    hooks::add(&named_hook<'2'>, nullptr);
    hooks::add(&named_hook<'3'>, nullptr);
    hooks::add(&named_hook<'4'>, nullptr);
    // The default hook counts as one, so after four adds the list is full at 5.
    EXPECT_EQ(hooks::value_hook_count(), 5u);
    EXPECT_EQ(hooks::value_hook_capacity(), 5u);
    hooks::add(&named_hook<'5'>, nullptr);
    // Adding a null value hook leaves the count at 6: only the hook '5' is counted, and it made
    // the list grow to 10.
    hooks::add(nullptr, nullptr);
    EXPECT_EQ(hooks::value_hook_count(), 6u);
    EXPECT_EQ(hooks::value_hook_capacity(), 10u);
    calls.clear();
    // The default hook comes first and still prints.
    EXPECT_EQ(printed(make_string({'h'}, 1, 0), true), "h\n");
    // The added hooks run after the default one, in the order they were added, each getting the
    // newline.
    EXPECT_EQ(calls, "1+2+3+4+5+");
}

// A hook that adds another one while the full list runs makes the list move;
// the run goes on over the new array and reaches the added hook.
bool added;
void adding_hook(const Cell&, bool) {
    calls += 'A';
    // added keeps the hook from adding 'N' again.
    if (!added) hooks::add(&named_hook<'N'>, nullptr);
    added = true;
}

TEST_F(Hooks, HookAddedWhileRunningIsCalled) {
    // With the default hook, three '.' hooks and adding_hook fill the five places, so adding 'N'
    // during the run makes the list grow.
    for (int i = 0; i < 3; ++i) hooks::add(&named_hook<'.'>, nullptr);
    hooks::add(&adding_hook, nullptr);
    calls.clear();
    added = false;
    printed(make_string({'z'}, 1, 0), false);
    EXPECT_EQ(hooks::value_hook_capacity(), 10u);
    EXPECT_EQ(calls, "...AN");
}

std::vector<std::string> raw_calls;
template <char Name>
void named_raw(const void* text, size_t length, int) {
    raw_calls.push_back(Name + std::string(static_cast<const char*>(text), length));
}

TEST_F(Hooks, RawHooksRunInOrderAcrossGrowth) {
    raw_calls.clear();
    ChunkCapture capture;
    // Printed before any raw hook is added, so no raw hook runs.
    console::print_c_string("none yet");
    EXPECT_TRUE(raw_calls.empty());
    hooks::add(nullptr, &named_raw<'a'>);
    hooks::add(nullptr, &named_raw<'b'>);
    hooks::add(nullptr, &named_raw<'c'>);
    hooks::add(nullptr, &named_raw<'d'>);
    hooks::add(nullptr, &named_raw<'e'>);
    hooks::add(nullptr, &named_raw<'f'>);
    // Adding only raw hooks leaves the value list with the default hook alone.
    EXPECT_EQ(hooks::value_hook_count(), 1u);
    console::print_c_string("t");
    // Six raw hooks, each called once with the text in the order added.
    EXPECT_EQ(raw_calls, (std::vector<std::string>{"at", "bt", "ct", "dt", "et", "ft"}));
}

}  // namespace
}  // namespace kel::test
