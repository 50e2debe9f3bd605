#pragma once
// The NMEA sentences of a live run while its port is away: a reader of the
// sentences (gpsd and its clients) must see that the fix is gone, not the
// last 3D fix frozen for as long as the cable is out. From the loss until
// the next position frame, one epoch of "no fix" sentences (RMC status V,
// GGA quality 0, GSA mode 1, ZDA) at the receiver's period, its time going
// on from the last fix by the host's clock; before any fix, the host's clock
// gives the time. Plain C++: the caller says when fixes come and the port
// goes, and asks what is due.
#include <chrono>
#include <optional>
#include <string>

#include "tools/kestrin_decode/fix_sentences.h"
#include "tools/kestrin_decode/nav_fix.h"

namespace kestrin {

class NoFixFeed {
  public:
    using Clock = std::chrono::steady_clock;

    // leap_seconds: GPS - UTC when no fix has given it (nothing: the table);
    // order: that of the sentences around them (a feed's or a record's).
    NoFixFeed(std::optional<int> leap_seconds, EpochOrder order)
        : leap_seconds_(leap_seconds),
          order_(order == EpochOrder::record ? order : EpochOrder::feed) {}

    // A position frame arrived at now: the time and the period the gap
    // sentences go on from, and the end of a gap.
    void fix(const NavFix& f, Clock::time_point now);
    // The port is gone at now; wall is the host's clock then, for a run that
    // has had no fix yet.
    void lost(Clock::time_point now, std::chrono::system_clock::time_point wall);
    bool away() const { return away_; }
    double period_s() const { return period_s_; }

    // While away: the sentences of the latest epoch due by now that has not
    // been sent (a late caller gets one epoch, not a burst); else empty.
    std::string due(Clock::time_point now);

  private:
    std::optional<int> leap_seconds_;
    EpochOrder order_;
    bool have_fix_ = false;
    double last_gps_s_ = 0;  // the last fix's GPS time
    int last_leap_s_ = 0;
    Clock::time_point last_at_;  // when it arrived
    double period_s_ = 1;
    bool away_ = false;
    double next_gps_s_ = 0;  // the next gap epoch to send, and when
    Clock::time_point next_at_;
};

}  // namespace kestrin
