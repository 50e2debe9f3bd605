#include "tools/kestrin_hub/alarm_log.h"

#include <charconv>
#include <iterator>
#include <map>

#include "decoder/number_text.h"
#include "tools/kestrin_hub/utc_text.h"

namespace kestrin::hub {

namespace {

// A spreadsheet takes a cell that begins with = + - @, a tab or a carriage
// return for a formula, and a formula can run commands or send the sheet
// away. Unit names and users are anyone's text, so such a cell is written in
// the usual safe form: a leading apostrophe, which spreadsheets show as text
// and do not display, inside quotes. A number is not a formula: "-12.5" (a
// peak below zero) stays a number. A cell that already begins with
// apostrophes before such a character gets one more, so that reading the log
// back (take_field) removes exactly the one added.
bool formula_start(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Digits with an optional sign, decimal point and exponent, as shortest()
// writes them.
bool plain_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        ++i;
    }
    const std::size_t first = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
    }
    bool any = i > first;
    if (i < s.size() && s[i] == '.') {
        const std::size_t after = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
        }
        any = any || i > after;
    }
    if (any && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
            ++j;
        }
        const std::size_t digits = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            ++j;
        }
        if (j == digits) {
            return false;
        }
        i = j;
    }
    return any && i == s.size();
}

bool needs_defusing(std::string_view field) {
    const std::size_t first = field.find_first_not_of('\'');
    return first != std::string_view::npos && formula_start(field[first]) &&
           !(first == 0 && plain_number(field));
}

}  // namespace

std::string spreadsheet_safe_field(std::string_view field) {
    const bool defuse = needs_defusing(field);
    if (!defuse && field.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(field);
    }
    std::string out = defuse ? "\"'" : "\"";
    for (const char c : field) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
    return out;
}

std::string field_as_written(std::string_view cell) {
    if (cell.size() > 1 && cell.front() == '\'' && needs_defusing(cell.substr(1))) {
        cell.remove_prefix(1);
    }
    return std::string(cell);
}

namespace {

void append_field(std::string& line, std::string_view field) {
    line += spreadsheet_safe_field(field);
}

// Splits one CSV record; false when a quote is left open.
bool split_csv(std::string_view line, std::vector<std::string>& fields) {
    fields.assign(1, std::string());
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return !quoted;
}

}  // namespace

std::string alarm_log_line(const AlarmChange& c) {
    const AlarmRecord& r = c.record;
    std::string line = utc_text(c.t);
    line += ',';
    line += alarm_event_name(c.event);
    line += ',' + std::to_string(r.id) + ',';
    append_field(line, r.unit);
    line += ',';
    append_field(line, r.rule);
    line += ',' + utc_text(r.start) + ',';
    if (r.end) {
        line += utc_text(*r.end);
    }
    line += ',';
    append_field(line, shortest(r.peak));
    line += ',';
    if (c.event == AlarmEvent::acknowledged) {
        append_field(line, r.acked_by);
    }
    line += '\n';
    return line;
}

std::vector<AlarmRecord> read_alarm_log(std::string_view text, int& bad_lines) {
    std::map<std::uint64_t, AlarmRecord> by_id;
    std::vector<std::string> f;
    bad_lines = 0;
    bool first = true;
    // Records may hold quoted line ends: gather lines until quotes close.
    std::string record;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        record += text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!record.empty() && record.back() == '\r') {
            record.pop_back();
        }
        if (!split_csv(record, f)) {
            record += '\n';
            continue;
        }
        const std::string line = std::move(record);
        record.clear();
        if (first && line == alarm_log_header) {
            first = false;
            continue;
        }
        first = false;
        if (line.empty()) {
            continue;
        }
        const auto t = f.size() == 9 ? parse_utc_text(f[0]) : std::nullopt;
        const auto start = t ? parse_utc_text(f[5]) : std::nullopt;
        std::uint64_t id = 0;
        if (t) {
            std::from_chars(f[2].data(), f[2].data() + f[2].size(), id);
        }
        std::string why;
        const auto rule = start ? parse_alarm_rule(field_as_written(f[4]), why) : std::nullopt;
        if (!t || !start || id == 0 || !rule) {
            ++bad_lines;
            continue;
        }
        AlarmRecord& r = by_id[id];
        r.id = id;
        r.unit = field_as_written(f[3]);
        r.rule = field_as_written(f[4]);
        r.metric = rule->metric;
        r.above = rule->above;
        r.start = *start;
        // from_chars: the decimal point is '.' whatever the locale.
        std::from_chars(f[7].data(), f[7].data() + f[7].size(), r.peak);
        if (f[1] == "cleared") {
            r.end = parse_utc_text(f[6]);
        } else if (f[1] == "acknowledged") {
            r.acked_by = field_as_written(f[8]);
            r.acked_at = *t;
            if (const auto e = parse_utc_text(f[6])) {
                r.end = e;
            }
        }
    }
    std::vector<AlarmRecord> out;
    for (auto& kv : by_id) {
        out.push_back(std::move(kv.second));
    }
    return out;
}

bool AlarmLog::open(const std::filesystem::path& path, std::vector<AlarmRecord>& records,
                    std::string& error) {
    path_ = path;
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec);
    if (exists) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read the alarm log " + path.u8string();
            return false;
        }
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        int bad = 0;
        records = read_alarm_log(text, bad);
        if (bad > 0) {
            error = std::to_string(bad) + " unreadable lines in " + path.u8string() + " skipped";
        }
    }
    out_.open(path, std::ios::binary | std::ios::app);
    if (!out_) {
        error = "cannot open the alarm log " + path.u8string() + " for writing";
        return false;
    }
    if (!exists) {
        out_ << alarm_log_header << '\n';
        out_.flush();
    }
    return static_cast<bool>(out_);
}

bool AlarmLog::append(const AlarmChange& c) {
    if (!out_.is_open()) {
        return true;  // no log asked for
    }
    out_ << alarm_log_line(c);
    out_.flush();
    return static_cast<bool>(out_);
}

}  // namespace kestrin::hub
