/*
 * Turns unit states into alarm records and the list of changes to them. evaluate() gets each
 * rule's value, decides whether it is beyond the limit or back, and step() moves the track of that
 * unit and rule text between waiting, raised and cleared. A track's active_id points into
 * records_, so forget_old() removes ended alarms only. restore() belongs before the first
 * evaluate(), as it writes records under their old ids and moves next_id_ past them.
 */
#include "tools/kestrin_hub/alarm_engine.h"

#include <algorithm>

namespace kestrin::hub {

const char* alarm_event_name(AlarmEvent e) {
    switch (e) {
        case AlarmEvent::raised:
            return "raised";
        case AlarmEvent::cleared:
            return "cleared";
        case AlarmEvent::acknowledged:
            return "acknowledged";
    }
    return "";
}

namespace {

// The rule's value for the unit now; nothing while the unit has not sent it.
std::optional<double> value_of(const AlarmRule& rule, const UnitState& u, double now) {
    switch (rule.metric) {
        case Metric::temperature:
            return u.temperature;
        case Metric::current:
            return u.current;
        case Metric::voltage:
            return u.voltage;
        case Metric::satellites:
            return u.has_position ? std::optional<double>(u.sats) : std::nullopt;
        case Metric::cn0_mean:
            return u.cn0_mean;
        case Metric::fix_lost:
            // Counted from the last GPS fix, or from the first frame of a
            // unit that never had one; an offline unit sends no frames, which
            // is the offline alarm's business.
            if (!u.has_position || (u.online && !*u.online)) {
                // With no value the rule is skipped, so a fix-lost alarm already raised stays
                // raised while the unit is offline.
                return std::nullopt;
            }
            return now - (u.last_good_fix > 0 ? u.last_good_fix : u.first_frame);
        case Metric::offline:
            if (!u.online) {
                return std::nullopt;
            }
            // An online unit gives 0 rather than nothing, so that step() is reached and can clear
            // the alarm.
            return *u.online ? 0.0 : now - u.online_since;
    }
    return std::nullopt;
}

}  // namespace

void AlarmEngine::evaluate(const UnitState& u, double now, std::vector<AlarmChange>& changes) {
    for (const AlarmRule& rule : rules_) {
        if (!rule.applies_to(u.name)) {
            continue;
        }
        const auto value = value_of(rule, u, now);
        if (!value) {
            // The track stays as it was: an active alarm remains active and a waiting time is not
            // restarted.
            continue;
        }
        Track& track = tracks_[{u.name, rule.text}];
        if (metric_entry(rule.metric).duration) {
            // The limit is the duration; the alarm starts when it was passed
            // and ends as soon as the event is over.
            const bool beyond = *value > rule.limit;
            // With a limit of 60 and a value of 70 at time 1000, the start is 990. The hold is 0
            // because the value is itself a time already waited.
            step(rule, track, u.name, *value, beyond, !beyond, 0, now - *value + rule.limit, now,
                 changes);
        } else {
            const bool beyond = rule.above ? *value > rule.limit : *value < rule.limit;
            // Above a limit of 70 with hysteresis 5, the alarm is raised over 70 and is back at 65
            // or less; 67 is neither.
            const bool back = rule.above ? *value <= rule.limit - rule.hysteresis
                                         : *value >= rule.limit + rule.hysteresis;
            step(rule, track, u.name, *value, beyond, back, rule.hold, -1, now, changes);
        }
    }
}

void AlarmEngine::step(const AlarmRule& rule, Track& track, const std::string& unit, double value,
                       bool beyond, bool back, double hold, double raise_start, double now,
                       std::vector<AlarmChange>& changes) {
    // pending_since serves both directions: the wait to raise while active_id is 0, the wait to
    // clear otherwise. Each transition resets it so that the next wait starts afresh.
    if (track.active_id == 0) {
        if (!beyond) {
            // One value within the limit ends the wait; the hold must be unbroken.
            track.pending_since.reset();
            return;
        }
        if (!track.pending_since) {
            track.pending_since = now;
            track.pending_peak = value;
        } else if (rule.above ? value > track.pending_peak : value < track.pending_peak) {
            // The furthest value during the hold is kept, so a peak before the raise still reaches
            // the record.
            track.pending_peak = value;
        }
        if (now - *track.pending_since < hold) {
            return;
        }
        AlarmRecord r;
        r.id = next_id_++;
        r.unit = unit;
        r.rule = rule.text;
        r.metric = rule.metric;
        r.above = rule.above;
        // Without a given start (-1), the alarm starts when the wait did: beyond since 100 with a
        // hold of 10, it is raised at 110 but starts at 100.
        r.start = raise_start >= 0 ? raise_start : *track.pending_since;
        r.peak = track.pending_peak;
        track.active_id = r.id;
        track.pending_since.reset();
        records_[r.id] = r;
        changes.push_back({AlarmEvent::raised, r, now});
        // The new record has no end yet, so it cannot be the one dropped.
        forget_old();
        return;
    }
    AlarmRecord& r = records_[track.active_id];
    const bool further = r.above ? value > r.peak : value < r.peak;
    if (beyond && further) {
        r.peak = value;
    }
    if (!back) {
        // A value between the limit and the hysteresis restarts the wait to clear, though it is
        // not beyond.
        track.pending_since.reset();
        return;
    }
    if (!track.pending_since) {
        track.pending_since = now;
    }
    if (now - *track.pending_since < hold) {
        return;
    }
    // The end is when the value came back, not when the hold ran out. It is set before the change
    // is pushed, whose copy must show it.
    r.end = *track.pending_since;
    track.active_id = 0;
    track.pending_since.reset();
    changes.push_back({AlarmEvent::cleared, r, now});
}

bool AlarmEngine::acknowledge(std::uint64_t id, const std::string& user, double now,
                              std::vector<AlarmChange>& changes) {
    const auto it = records_.find(id);
    // An empty acked_by means not acknowledged, so an empty user is refused. The first
    // acknowledgement stands, and an ended alarm still in the list can be acknowledged too.
    if (it == records_.end() || !it->second.acked_by.empty() || user.empty()) {
        return false;
    }
    it->second.acked_by = user;
    it->second.acked_at = now;
    changes.push_back({AlarmEvent::acknowledged, it->second, now});
    return true;
}

void AlarmEngine::restore(const std::vector<AlarmRecord>& records) {
    for (const AlarmRecord& r : records) {
        records_[r.id] = r;
        next_id_ = std::max(next_id_, r.id + 1);
        if (r.active()) {
            // Ties the track to its old record, so that the next evaluate() continues this alarm
            // instead of raising a second one.
            tracks_[{r.unit, r.rule}].active_id = r.id;
        }
    }
    forget_old();
}

void AlarmEngine::forget_old() {
    // Ended alarms beyond the kept number leave memory (the log keeps them).
    while (records_.size() > kept_records) {
        // Ids only grow and the map is sorted by them, so the first ended record found is the
        // oldest.
        auto oldest = std::find_if(records_.begin(), records_.end(),
                                   [](const auto& kv) { return !kv.second.active(); });
        if (oldest == records_.end()) {
            // With every record active, the list is left longer than kept_records.
            return;
        }
        records_.erase(oldest);
    }
}

std::vector<const AlarmRecord*> AlarmEngine::recent(std::size_t limit) const {
    std::vector<const AlarmRecord*> out;
    for (auto it = records_.rbegin(); it != records_.rend() && out.size() < limit; ++it) {
        // Points into records_: valid only until that record is dropped, which a later raise can
        // do.
        out.push_back(&it->second);
    }
    return out;
}

std::vector<const AlarmRecord*> AlarmEngine::of_unit(const std::string& unit) const {
    std::vector<const AlarmRecord*> out;
    for (const auto& [key, track] : tracks_) {
        if (key.first == unit && track.active_id != 0) {
            // at() relies on every active id having its record, which forget_old() preserves.
            out.push_back(&records_.at(track.active_id));
        }
    }
    return out;
}

const AlarmRecord* AlarmEngine::active(const std::string& unit,
                                       const std::string& rule_text) const {
    // find() creates no track for an unknown pair, as [] would.
    const auto it = tracks_.find({unit, rule_text});
    if (it == tracks_.end() || it->second.active_id == 0) {
        return nullptr;
    }
    return &records_.at(it->second.active_id);
}

bool AlarmEngine::unit_in_alarm(const std::string& unit) const {
    for (const auto& [key, track] : tracks_) {
        if (key.first == unit && track.active_id != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace kestrin::hub
