/*
 * Reads a campaign's CSV line by line and places its resets on the receiver's time line.
 * CampaignReader::line takes the first non-empty line as the header, which fixes where each column
 * sits, and turns each later one into a CampaignRun. CampaignReader::finish is called once after
 * the last line: it derives the clock offset from the fixed runs and applies it to all runs. Until
 * then the runs have no valid at.
 */
#include "tools/kestrin_report/campaign.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/kestrin_report/report_options.h"

namespace kestrin::report {

namespace {

// In the order of CampaignReader::Column, which indexes both this array and at_; change the two
// together.
constexpr const char* column_names[] = {"reset_utc", "run",  "start", "ttff_s",
                                        "outcome",   "week", "tow_s"};
constexpr double week_seconds = 604800.0;

// The whole cell must be the number, so "12 s" fails. The finite test is needed because from_chars
// also accepts "inf" and "nan".
bool number_of(const std::string& s, double& v) {
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size() &&
           std::isfinite(v);
}

}  // namespace

const char* start_kind_text(StartKind k) {
    switch (k) {
        case StartKind::cold:
            return "cold";
        case StartKind::warm:
            return "warm";
        case StartKind::unknown:
            return "kind unknown";
    }
    return "";
}

// Starts with one cell, so an empty line gives one empty cell and a trailing comma adds another.
// The line a,"b,""c""" gives the cells a and b,"c".
std::vector<std::string> csv_cells(std::string_view line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

bool CampaignReader::line(std::string_view text, std::string& error) {
    ++line_no_;
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return true;
    }
    const std::string where = "line " + std::to_string(line_no_) + ": ";
    const auto cells = csv_cells(text);
    if (!have_header_) {
        // -1 marks a column the header does not name, since 0 is a valid position.
        std::fill(std::begin(at_), std::end(at_), -1);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            for (int c = 0; c < column_count; ++c) {
                if (cells[i] == column_names[c]) {
                    at_[c] = static_cast<int>(i);
                }
            }
        }
        // Only these four are required. Without ttff_s, week or tow_s the runs are still read, but
        // none can contribute to the offset.
        for (const Column c : {reset_utc, run, start, outcome}) {
            if (at_[c] < 0) {
                error = where + "not a kestrin_ttff campaign: the header names no " +
                        column_names[c] + " column";
                return false;
            }
        }
        have_header_ = true;
        return true;
    }
    // A column missing from the header and a row too short to reach it both read as an empty cell.
    const auto cell = [&cells, this](Column c) -> std::string {
        return at_[c] >= 0 && static_cast<std::size_t>(at_[c]) < cells.size()
                   ? cells[static_cast<std::size_t>(at_[c])]
                   : std::string();
    };
    CampaignRun r;
    const auto sent = parse_moment(cell(reset_utc));
    if (!sent) {
        error = where + "reset_utc is not a UTC time: \"" + cell(reset_utc).substr(0, 40) + "\"";
        return false;
    }
    r.sent = *sent;
    double v = 0;
    // The upper bound keeps the value within int for the cast below.
    if (!number_of(cell(run), v) || v != std::floor(v) || v < 0 || v > 1e9) {
        error = where + "run is not a run number";
        return false;
    }
    r.run = static_cast<int>(v);
    const std::string kind = cell(start);
    r.kind = kind == "cold"   ? StartKind::cold
             : kind == "warm" ? StartKind::warm
                              : StartKind::unknown;
    r.outcome = cell(outcome);
    if (number_of(cell(ttff_s), v) && v >= 0) {
        r.ttff = v;
    }
    double week10 = 0, tow = 0;
    if (number_of(cell(week), week10) && number_of(cell(tow_s), tow) && week10 >= 0 &&
        week10 < 1024 && tow >= 0 && tow < week_seconds) {
        // The 10-bit week placed in the era nearest the host's own date.
        const double sent_week = std::floor(r.sent / week_seconds);
        // fmod keeps the sign of the difference, so the result is folded into -512 to 511. With a
        // host week of 2449 and a frame week of 402, the difference -2047 leaves -1023, then 1
        // after adding 1024: week 2450.
        double d = std::fmod(week10 - sent_week, 1024.0);
        d += d < -512 ? 1024 : d >= 512 ? -1024 : 0;
        r.fix_time = (sent_week + d) * week_seconds + tow;
    }
    // Equal times are accepted. The run is stored only after every check, so a refused line leaves
    // the earlier runs as they were.
    if (!c_.runs.empty() && r.sent < c_.runs.back().sent) {
        error = where + "reset_utc goes back in time";
        return false;
    }
    c_.runs.push_back(r);
    return true;
}

bool CampaignReader::finish(Campaign& campaign, std::string& error) {
    if (!have_header_) {
        error = "not a kestrin_ttff campaign: no header line";
        return false;
    }
    std::vector<double> offsets;
    for (const CampaignRun& r : c_.runs) {
        // A run counts only with both a TTFF and a fix time. Sent at 1000 with a TTFF of 30 and a
        // fix time of 1031.2, it gives an offset of 1.2 s.
        if (r.outcome == "fixed" && r.ttff && r.fix_time) {
            offsets.push_back(*r.fix_time - (r.sent + *r.ttff));
        }
    }
    if (!offsets.empty()) {
        // Both the median and the spread rely on the sorted order. Of four offsets the second is
        // taken, index (4 - 1) / 2 = 1.
        std::sort(offsets.begin(), offsets.end());
        // The lower median: a value one run measured.
        c_.offset = offsets[(offsets.size() - 1) / 2];
        c_.offset_runs = offsets.size();
        c_.offset_spread = offsets.back() - offsets.front();
        if (c_.offset_spread > max_offset_spread) {
            error =
                "the campaign's clock and the receiver's GPS time do not keep in step: "
                "their offsets spread over " +
                std::to_string(static_cast<long long>(std::ceil(c_.offset_spread))) +
                " s (a simulator faster than real time, or a clock set during the campaign)";
            return false;
        }
    }
    // With no usable fixed run the offset stays 0 and at equals sent.
    for (CampaignRun& r : c_.runs) {
        r.at = r.sent + c_.offset;
    }
    // The runs are moved out, so the reader is spent after this; on a failure above, campaign is
    // left untouched.
    campaign = std::move(c_);
    return true;
}

}  // namespace kestrin::report
