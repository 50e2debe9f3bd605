// The stop signals' flag, caught by a program for its whole run and again by
// its reading loop: the loop's catch must not lose a stop that came first.
#include "common/stop_signal.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// True if SIGTERM has its default action now (it is put back as found).
bool default_action() {
    const auto previous = std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGTERM, previous);
    return previous == SIG_DFL;
}

TEST(StopSignal, AnInnerCatchKeepsAStopThatCameBefore) {
    ASSERT_TRUE(default_action());
    {
        const kestrin::CaughtStopSignals whole_run;
        EXPECT_FALSE(kestrin::stop_requested());
        kestrin::catch_stop_signals();  // a reading loop's own, before any stop
        kestrin::release_stop_signals();
        EXPECT_FALSE(default_action()) << "a stop after the loop would end the program unwritten";

        // Windows' runtime gives a signal its default action back as it
        // calls the handler (a second Ctrl-C ends the program), so the
        // actions are looked at before a signal is raised.
        ASSERT_EQ(std::raise(SIGTERM), 0);  // before the loop: caught, not the end
        EXPECT_TRUE(kestrin::stop_requested());
        kestrin::catch_stop_signals();
        EXPECT_TRUE(kestrin::stop_requested()) << "the loop would run on after a stop";
        kestrin::release_stop_signals();
        EXPECT_TRUE(kestrin::stop_requested());
    }
    EXPECT_TRUE(default_action());

    // A new run starts with no stop requested; SIGINT is caught alike.
    kestrin::catch_stop_signals();
    EXPECT_FALSE(kestrin::stop_requested());
    ASSERT_EQ(std::raise(SIGINT), 0);
    EXPECT_TRUE(kestrin::stop_requested());
    kestrin::release_stop_signals();
    EXPECT_TRUE(default_action());
}

}  // namespace
