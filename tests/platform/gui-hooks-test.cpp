// The GUI backend's part in console output: every function is optional.
#include <gtest/gtest.h>

#include "runtime/platform/gui-hooks.h"
#include "tests/support.h"

namespace kel::test {
namespace {

TEST(GuiHooks, BackendFunctionsAreOptional) {
    // Static so that the captureless lambda below can reach it while still converting to a plain
    // function pointer.
    static int events;
    // Reset on every run, since a static keeps its count when the test is repeated.
    events = 0;
    // Only the third function is set, so do_events_once alone should count.
    static const gui::Backend partial{nullptr, nullptr, [] { ++events; }};
    {
        // With no backend at all, each call must simply do nothing.
        test::Installed<const gui::Backend*> none(gui::install_backend, nullptr);
        gui::before_output();
        gui::after_output();
        gui::do_events_once();
    }
    {
        test::Installed<const gui::Backend*> backend(gui::install_backend, &partial);
        gui::before_output();
        gui::after_output();
        gui::do_events_once();
        EXPECT_EQ(events, 1);
    }
    gui::do_events_once();
    EXPECT_EQ(events, 1) << "the backend is gone with its guard";
}

}  // namespace
}  // namespace kel::test
