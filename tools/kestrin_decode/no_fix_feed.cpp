#include "tools/kestrin_decode/no_fix_feed.h"

#include <cmath>
#include <cstdint>

#include "decoder/utc_time.h"
#include "tools/kestrin_decode/fix_sentences.h"

namespace kestrin {

namespace {

// The receiver's output periods lie well inside this; a step outside it is
// a jump in time (a replayed capture, a reset), not a period.
constexpr double min_period_s = 0.05;
constexpr double max_period_s = 60;

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

}  // namespace

void NoFixFeed::fix(const NavFix& f, Clock::time_point now) {
    if (have_fix_) {
        const double step = f.gps_seconds - last_gps_s_;
        if (step >= min_period_s && step <= max_period_s) {
            period_s_ = step;
        }
    }
    have_fix_ = true;
    last_gps_s_ = f.gps_seconds;
    last_leap_s_ = f.leap_seconds;
    last_at_ = now;
    away_ = false;
}

void NoFixFeed::lost(Clock::time_point now, std::chrono::system_clock::time_point wall) {
    if (away_) {
        return;
    }
    away_ = true;
    if (have_fix_) {
        next_gps_s_ = last_gps_s_ + period_s_;
        next_at_ = last_at_ + seconds(period_s_);
        return;
    }
    // No fix yet: the host's clock, on its next whole second (in whole
    // milliseconds: a double of seconds since 1970 would put the second a
    // hair late).
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
    const std::int64_t into_second = ((ms % 1000) + 1000) % 1000;
    const std::int64_t wait_ms = into_second == 0 ? 0 : 1000 - into_second;
    const double unix_s = static_cast<double>((ms + wait_ms) / 1000);
    const double gps_s = unix_s - gps_epoch_unix;
    last_leap_s_ = leap_seconds_ ? *leap_seconds_ : gps_utc_offset(gps_s);
    next_gps_s_ = gps_s + last_leap_s_;
    next_at_ = now + std::chrono::milliseconds(wait_ms);
}

std::string NoFixFeed::due(Clock::time_point now) {
    if (!away_ || now < next_at_) {
        return {};
    }
    // Epochs missed by a late caller are skipped: only the latest one goes.
    const double late_s = std::chrono::duration<double>(now - next_at_).count();
    const double skipped = std::floor(late_s / period_s_);
    const double t = next_gps_s_ + skipped * period_s_;
    next_gps_s_ = t + period_s_;
    next_at_ += seconds((skipped + 1) * period_s_);

    NavFix gap;  // no position, no satellites, no velocity: "no fix"
    gap.gps_seconds = t;
    gap.leap_seconds = last_leap_s_;
    gap.utc = utc_from_gps(t, last_leap_s_);
    return fix_sentences(gap, order_);
}

}  // namespace kestrin
