/*
 * Keeps the state of the units heard on the bus and turns it into JSON for the pages and alarm
 * messages for the bus. on_message() sorts a message by topic, updates its unit and has the alarm
 * engine judge it; tick() repeats the judging as time passes. Both, like acknowledge(), pass the
 * changes to record(), which logs them and marks units dirty. Nothing is sent here: the caller
 * collects results through the take_ methods, which hand over and reset what has gathered, while
 * the other JSON builders are const.
 */
#include "tools/kestrin_hub/hub_core.h"

#include <cmath>

#include "common/json_text.h"
#include "common/utf8_text.h"
#include "tools/kestrin_hub/utc_text.h"

namespace kestrin::hub {

namespace {

constexpr std::size_t max_unit_name = 128;
constexpr std::size_t alarm_list_length = 200;
constexpr double spark_bucket = 20;  // s: 180 points for the hour

// Walks the text one sequence at a time; a length of 0 from utf8_sequence means bad bytes and also
// has to stop the loop, which would not advance otherwise. Empty text passes.
bool valid_utf8(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = utf8_sequence(s);
        if (n == 0) {
            return false;
        }
        s.remove_prefix(n);
    }
    return true;
}

// An absent value is written as null, so the key is there either way.
void optional_number(JsonWriter& j, std::string_view key, const std::optional<double>& v) {
    if (v) {
        j.number(key, *v);
    } else {
        j.null(key);
    }
}

// Rounded for the page: positions to 1e-7 degrees (1 cm), the rest as sent.
double round_to(double v, double step) {
    // With step 0.01, 12.3456 becomes round(1234.56) = 1235 steps, or 12.35.
    return std::round(v / step) * step;
}

// Thins a history to one point per 20 s bucket, with the mean of its samples and the time of the
// last one. Samples (41, 1), (59, 3) and (60, 5) fall in buckets 2, 2 and 3 and give the points
// (59, 2) and (60, 5). Samples of one bucket must be adjacent, as a change of bucket closes the
// point.
void sparkline(JsonWriter& j, std::string_view key, const History& h) {
    j.begin_array(key);
    double bucket = -1, sum = 0, t = 0;
    int n = 0;
    auto flush = [&] {
        if (n > 0) {
            j.begin_object().number("t", round_to(t, 0.001)).number("v", sum / n).end_object();
        }
    };
    for (const History::Sample& s : h.samples()) {
        const double b = std::floor(s.t / spark_bucket);
        if (b != bucket) {
            flush();
            bucket = b;
            sum = 0;
            n = 0;
        }
        sum += s.v;
        t = s.t;
        ++n;
    }
    // The last bucket has no successor to close it; with an empty history n is 0 and the array
    // stays empty.
    flush();
    j.end_array();
}

// Times go out as numbers here, unlike in alarm_state_json, which writes UTC text. An empty
// acked_by means not acknowledged and makes both acknowledgement fields null.
void alarm_record_json(JsonWriter& j, const AlarmRecord& r) {
    j.begin_object()
        .number("id", static_cast<std::int64_t>(r.id))
        .text("unit", r.unit)
        .text("rule", r.rule)
        .text("value_unit", metric_entry(r.metric).unit)
        .number("start", r.start);
    if (r.end) {
        j.number("end", *r.end);
    } else {
        j.null("end");
    }
    j.number("peak", r.peak);
    if (r.acked_by.empty()) {
        j.null("acked_by").null("acked_at");
    } else {
        j.text("acked_by", r.acked_by).number("acked_at", r.acked_at);
    }
    j.end_object();
}

}  // namespace

// With prefix "p/q", the topic "p/q/u1/x" gives unit "u1" and leaf "x"; an empty unit, one above
// 128 bytes or a further slash is refused. The results are views into topic and must not outlive
// it. They may have been set even when the answer is false.
bool split_topic(std::string_view topic, std::string_view prefix, std::string_view& unit,
                 std::string_view& leaf) {
    // The size test comes first, so that topic[prefix.size()] is there to be read.
    if (topic.size() <= prefix.size() + 1 || topic.substr(0, prefix.size()) != prefix ||
        topic[prefix.size()] != '/') {
        return false;
    }
    const std::string_view rest = topic.substr(prefix.size() + 1);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > max_unit_name) {
        return false;
    }
    unit = rest.substr(0, slash);
    leaf = rest.substr(slash + 1);
    return leaf.find('/') == std::string_view::npos && valid_utf8(unit);
}

// The engine takes its rules from settings_, not from the parameter, which has been moved from by
// then. This needs settings_ to be declared before engine_, as members are initialised in that
// order.
HubCore::HubCore(HubSettings settings) : settings_(std::move(settings)), engine_(settings_.rules) {}

// The log hands back its earlier records, and the engine takes them over only if opening
// succeeded.
bool HubCore::open_log(const std::filesystem::path& path, std::string& error) {
    std::vector<AlarmRecord> records;
    if (!log_.open(path, records, error)) {
        return false;
    }
    engine_.restore(records);
    return true;
}

void HubCore::on_message(std::string_view topic, std::string_view payload, double now) {
    std::string_view unit_name, leaf_name;
    if (!split_topic(topic, settings_.prefix, unit_name, leaf_name)) {
        return;
    }
    const Leaf leaf = leaf_named(leaf_name);
    // The alarm leaf is the one publish_alarm_state writes to; taking it as input would feed the
    // hub its own output.
    if (leaf == Leaf::other || leaf == Leaf::alarm || leaf == Leaf::raw) {
        return;
    }
    auto it = units_.find(std::string(unit_name));
    const bool is_new = it == units_.end();
    if (is_new) {
        // At the limit only new names are turned away; units already known go on being updated.
        if (units_.size() >= settings_.max_units) {
            return;
        }
        it = units_.emplace(std::string(unit_name), UnitState{}).first;
        it->second.name = std::string(unit_name);
    }
    UnitState& u = it->second;
    // Must run before the engine, which judges the updated state. A known unit is marked dirty and
    // judged even if the message was not understood.
    if (!apply_message(u, leaf, payload, now) && is_new) {
        units_.erase(it);  // nothing understood: no tile for it
        return;
    }
    dirty_.insert(u.name);
    std::vector<AlarmChange> changes;
    engine_.evaluate(u, now, changes);
    record(changes);
    // A new unit without alarm changes gets its first state published here; with changes, record()
    // has already done it.
    if (is_new && changes.empty()) {
        publish_alarm_state(u.name, now);
    }
}

// Hold times and the duration metrics run on while a unit is silent, so they have to be judged
// without a message.
void HubCore::tick(double now) {
    std::vector<AlarmChange> changes;
    for (const auto& [name, u] : units_) {
        engine_.evaluate(u, now, changes);
    }
    record(changes);
}

bool HubCore::acknowledge(std::uint64_t id, const std::string& user, double now) {
    std::vector<AlarmChange> changes;
    if (!engine_.acknowledge(id, user, now, changes)) {
        return false;
    }
    record(changes);
    return true;
}

// The engine must already hold the new state, because the published text is read back from it. Two
// changes of one unit give two log entries but one publish, as touched holds each name once.
void HubCore::record(std::vector<AlarmChange>& changes) {
    std::set<std::string> touched;
    for (const AlarmChange& c : changes) {
        // A failed write is only counted, so the pages and the bus still hear of the alarm.
        if (!log_.append(c)) {
            ++log_failures_;
        }
        touched.insert(c.record.unit);
        alarms_changed_ = true;
    }
    for (const std::string& unit : touched) {
        dirty_.insert(unit);
        // t becomes the latest time in the whole batch, whichever unit it belongs to.
        double t = 0;
        for (const AlarmChange& c : changes) {
            t = std::max(t, c.t);
        }
        publish_alarm_state(unit, t);
    }
}

// Lists the rules that apply to the unit, clear ones included, so that a reader gets the whole
// state from one message. "raised" comes last because it is known only after the loop.
std::string HubCore::alarm_state_json(const std::string& unit, double now) const {
    JsonWriter j;
    j.begin_object().text("unit", unit).text("t", utc_text(now));
    bool any = false;
    j.begin_array("alarms");
    for (const AlarmRule& rule : engine_.rules()) {
        if (!rule.applies_to(unit)) {
            continue;
        }
        j.begin_object().text("rule", rule.text);
        if (const AlarmRecord* r = engine_.active(unit, rule.text)) {
            any = true;
            j.text("state", "raised")
                .number("id", static_cast<std::int64_t>(r->id))
                .text("start", utc_text(r->start))
                .number("peak", r->peak);
            if (r->acked_by.empty()) {
                j.null("acked_by").null("acked_at");
            } else {
                j.text("acked_by", r->acked_by).text("acked_at", utc_text(r->acked_at));
            }
        } else {
            j.text("state", "clear");
        }
        j.end_object();
    }
    j.end_array();
    j.boolean("raised", any);
    j.end_object();
    return j.take();
}

void HubCore::publish_alarm_state(const std::string& unit, double now) {
    // Without rules there is no alarm state to tell, so the alarm topic stays unused.
    if (engine_.rules().empty()) {
        return;
    }
    publishes_.push_back({settings_.prefix + "/" + unit + "/alarm", alarm_state_json(unit, now)});
}

// history adds the sparklines, which snapshot_json() wants for a full picture and
// take_updates_json() leaves out to keep updates small.
std::string HubCore::unit_json(const UnitState& u, bool history) const {
    JsonWriter j;
    j.begin_object().text("name", u.name);
    if (u.online) {
        j.boolean("online", *u.online);
    } else {
        j.null("online");
    }
    j.number("since", u.online_since)
        .number("last", u.last_message)
        .number("frame", u.last_frame)
        .number("frame_t", u.frame_t);
    j.begin_object("port")
        .text("state", u.port_state)
        .text("port", u.port_name)
        .text("cause", u.port_cause)
        .end_object();
    // Without a position the fix is null, so the page cannot take unset coordinates for a real
    // place.
    if (u.has_position) {
        j.begin_object("fix")
            .number("stat", std::int64_t{u.pos_stat})
            .text("stat_name", pos_stat_name(u.pos_stat))
            .number("sats", std::int64_t{u.sats})
            .number("lat", round_to(u.lat, 1e-7))
            .number("lon", round_to(u.lon, 1e-7))
            .number("h", round_to(u.h, 0.01));
        optional_number(j, "speed", u.speed);
        j.number("pdop", u.pdop).end_object();
    } else {
        j.null("fix");
    }
    optional_number(j, "temp", u.temperature);
    optional_number(j, "current", u.current);
    optional_number(j, "voltage", u.voltage);
    optional_number(j, "cn0_mean", u.cn0_mean);
    j.begin_array("errors");
    for (const ErrorEntry& e : u.errors) {
        j.begin_object().number("t", e.t).text("text", e.text).end_object();
    }
    j.end_array();
    j.boolean("alarm", engine_.unit_in_alarm(u.name));
    // The decoder window's texts and channel chart, as its labels show them.
    const DecoderDisplay& d = u.display;
    j.begin_object("display");
    // Pairs of key and pointer, so the texts are not copied; they point into u, which outlives the
    // loop.
    const std::pair<const char*, const std::string*> texts[] = {
        {"sn_status", &d.sn_status},
        {"antenna_status", &d.antenna_status},
        {"message_status", &d.message_status},
        {"error1", &d.error1},
        {"error2", &d.error2},
        {"error3", &d.error3},
        {"wn", &d.d_wn},
        {"tow", &d.d_tow},
        {"lat", &d.d_lat},
        {"lon", &d.d_lon},
        {"h", &d.d_h},
        {"x", &d.d_x},
        {"y", &d.d_y},
        {"z", &d.d_z},
        {"vx", &d.d_vx},
        {"vy", &d.d_vy},
        {"vz", &d.d_vz},
        {"poss", &d.d_poss},
        {"pvtsat", &d.d_pvtsat},
        {"pdop", &d.d_pdop},
        {"gdop", &d.d_gdop},
        {"apowered", &d.d_apowered},
        {"propagt", &d.d_propagt},
        {"voltage", &d.d_voltage},
        {"current", &d.d_current},
        {"temp", &d.d_temp},
    };
    for (const auto& [key, text] : texts) {
        j.text(key, *text);
    }
    j.end_object();
    j.begin_array("channels");
    for (const ChannelView& c : d.channels) {
        j.begin_object()
            .number("x0", std::int64_t{c.x0})
            .number("y0", std::int64_t{c.y0})
            .number("x1", std::int64_t{c.x1})
            .number("y1", std::int64_t{c.y1})
            .text("colour", c.colour)
            .text("prn", c.prn)
            .text("cn0", c.cn0)
            .end_object();
    }
    j.end_array();
    if (history) {
        j.begin_object("spark");
        sparkline(j, "temp", u.temperature_history);
        sparkline(j, "current", u.current_history);
        sparkline(j, "voltage", u.voltage_history);
        j.end_object();
    }
    j.end_object();
    return j.take();
}

// Tells a page who its user is and what it may do, along with the rules; an empty user becomes
// null, and an empty unit in a rule means that it holds for every unit.
std::string HubCore::hello_json(const std::string& user, bool can_ack, bool login_required,
                                double now) const {
    JsonWriter j;
    j.begin_object().text("type", "hello").number("now", now);
    if (user.empty()) {
        j.null("user");
    } else {
        j.text("user", user);
    }
    j.boolean("can_ack", can_ack)
        .boolean("login_required", login_required)
        .boolean("archive", settings_.archive)
        .number("stale_after", settings_.stale_after);
    j.begin_array("rules");
    for (const AlarmRule& r : settings_.rules) {
        j.begin_object().text("unit", r.unit).text("rule", r.text).end_object();
    }
    j.end_array().end_object();
    return j.take();
}

// Covers every unit and leaves dirty_ alone, so a snapshot for one page takes no pending update
// away from the others.
std::string HubCore::snapshot_json(double now) const {
    JsonWriter n;
    // Dropping the first and last character strips the braces: {"now":12.5} has 12 characters, and
    // substr(1, 10) leaves "now":12.5 to splice into the outer object.
    n.begin_object().number("now", now).end_object();
    // The number as JsonWriter writes it, without a second formatter.
    std::string out = "{\"type\":\"units\",\"full\":true," + n.str().substr(1, n.str().size() - 2) +
                      ",\"units\":[";
    bool first = true;
    for (const auto& [name, u] : units_) {
        out += first ? "" : ",";
        out += unit_json(u, true);
        first = false;
    }
    return out + "]}";
}

// Empty text means nothing has changed. Otherwise the dirty set is cleared, so a result that is
// not passed on is lost until the units change again.
std::string HubCore::take_updates_json(double now) {
    if (dirty_.empty()) {
        return {};
    }
    JsonWriter n;
    n.begin_object().number("now", now).end_object();
    std::string out = "{\"type\":\"units\",\"full\":false," +
                      n.str().substr(1, n.str().size() - 2) + ",\"units\":[";
    bool first = true;
    for (const std::string& name : dirty_) {
        const auto it = units_.find(name);
        // A name may be dirty without a known unit, for instance when an alarm restored from the
        // log is acknowledged before its unit has sent anything. The separate first flag keeps the
        // commas right when such names are skipped.
        if (it == units_.end()) {
            continue;
        }
        out += first ? "" : ",";
        out += unit_json(it->second, false);
        first = false;
    }
    dirty_.clear();
    return out + "]}";
}

std::string HubCore::alarms_json(double now) const {
    JsonWriter j;
    j.begin_object().text("type", "alarms").number("now", now).begin_array("alarms");
    for (const AlarmRecord* r : engine_.recent(alarm_list_length)) {
        alarm_record_json(j, *r);
    }
    j.end_array().end_object();
    return j.take();
}

// Reading resets the flag, so one caller has to serve all pages with the answer; several changes
// between two calls count as one.
bool HubCore::take_alarms_changed() {
    const bool changed = alarms_changed_;
    alarms_changed_ = false;
    return changed;
}

std::string HubCore::tick_json(double now) const {
    JsonWriter j;
    j.begin_object().text("type", "tick").number("now", now).end_object();
    return j.take();
}

// exchange leaves an empty list behind, so each message is handed out once and in the order it was
// queued.
std::vector<Publish> HubCore::take_publishes() {
    return std::exchange(publishes_, {});
}

int HubCore::take_log_failures() {
    return std::exchange(log_failures_, 0);
}

}  // namespace kestrin::hub
