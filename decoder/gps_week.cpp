/*
 * Extends 10-bit week numbers to full GPS weeks, carrying the last placed week from frame to
 * frame. Each result is the reference for the next, so frames must be passed in stream order. The
 * first placement is kept apart, so that guess_note can judge it at any later time.
 */
#include "decoder/gps_week.h"

#include <algorithm>
#include <cmath>

#include "decoder/nmea_fields.h"
#include "decoder/number_text.h"
#include "decoder/utc_time.h"

namespace kestrin {

namespace {

// The full week ending in wn nearest to week (never before the GPS epoch).
int full_week_near(int wn, double week) {
    // The second modulo brings a negative wn into 0..1023: -1 becomes 1023.
    const int w = ((wn % 1024) + 1024) % 1024;
    // With week 2047 and wn 0, 2047 / 1024 rounds to 2, giving week 2048 rather than 1024.
    const double k = std::round((week - w) / 1024.0);
    return w + 1024 * static_cast<int>(std::max(0.0, k));
}

double week_of_unix(double unix_seconds) {
    return (unix_seconds - gps_epoch_unix) / seconds_per_week;
}

std::string date_of_week(int week) {
    const CivilTime t = utc_from_gps(week * seconds_per_week, 0);
    return whole(t.year) + "-" + zero_padded(t.month, 2) + "-" + zero_padded(t.day, 2);
}

}  // namespace

int WeekPlacer::full_week(int wn) {
    int week = 0;
    if (!started_) {
        // A given era is taken as it is, without consulting the reference date.
        week = era_ ? (((wn % 1024) + 1024) % 1024) + 1024 * *era_
                    : full_week_near(wn, week_of_unix(reference_unix_));
        first_era_ = week / 1024;
        first_week_ = week;
        started_ = true;
    } else {
        week = full_week_near(wn, last_week_);
    }
    last_week_ = week;
    return week;
}

std::string WeekPlacer::guess_note(const std::string& reference_what) const {
    if (!started_ || era_) {
        return {};
    }
    const double ref = week_of_unix(reference_unix_);
    if (std::fabs(first_week_ - ref) <= guessed_weeks) {
        return {};
    }
    // The reference week is held at 0 or above, so a moment before the GPS epoch is shown as the
    // epoch's week.
    return "the 10-bit GPS week " + whole(first_week_ % 1024) + " placed in the week of " +
           date_of_week(first_week_) + ", the era nearest " + reference_what + " (" +
           date_of_week(static_cast<int>(std::floor(std::max(0.0, ref)))) +
           "): a guess; --week-era N places it in weeks 1024 N to 1024 N + 1023";
}

}  // namespace kestrin
