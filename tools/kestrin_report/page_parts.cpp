/*
 * Builds the parts of a report page by appending markup or script text to a string the caller
 * owns, so the order of calls is the order on the page. write_record and write_table pass the free
 * text they are given through html_text before it reaches the markup. The js_ functions serve the
 * page's script instead: each appends one value in JavaScript's own notation, without separators,
 * which are left to the caller. Nothing is kept between calls.
 */
#include "tools/kestrin_report/page_parts.h"

#include <charconv>
#include <cmath>

#include "common/console.h"
#include "common/markup_text.h"
#include "decoder/number_text.h"

namespace kestrin::report {

// Class names here are a contract with the code that writes the markup: write_record emits
// table.record, write_table emits p.note and td.num, and the page script looks up .plot. The
// gradient of .scale uses the same five colours as the heat map's colour stops in the page script,
// so the two have to change together. Browsers tend to drop background colours on paper, hence
// print-color-adjust on the verdict cells.
const char* const page_style = R"css(
body { font: 14px/1.4 "DejaVu Sans", Arial, sans-serif; color: #222; margin: 24px auto; max-width: 1240px; padding: 0 16px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; border-bottom: 1px solid #bbb; margin-top: 28px; }
h3 { font-size: 15px; margin: 18px 0 4px; }
.sub, .note, .hint { color: #555; }
.note { margin: 2px 0; font-size: 13px; }
table { border-collapse: collapse; margin: 4px 0 8px; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.tables { display: flex; flex-wrap: wrap; gap: 0 32px; }
.tables > div { min-width: 280px; }
.figure { break-inside: avoid; page-break-inside: avoid; }
.plot { width: 100%; height: 220px; }
.legend { font-size: 12px; min-height: 16px; }
canvas.heat { width: 100%; display: block; }
svg.track { width: 100%; max-width: 1000px; display: block; }
.left-out { color: #8a4b00; }
.verdict-line { display: inline-block; font-size: 17px; font-weight: bold; padding: 6px 12px; margin: 4px 0 8px; border: 3px solid; }
.verdict-line.pass { background: #dff3e0; color: #1b5e20; border-color: #2e7d32; }
.verdict-line.fail { background: #fde0dc; color: #b71c1c; border-color: #c62828; border-style: double; border-width: 5px; }
td.pass { background: #dff3e0; color: #1b5e20; font-weight: bold; }
td.fail { background: #b71c1c; color: #fff; font-weight: bold; }
svg.cdf { width: 100%; max-width: 760px; display: block; }
.scale { display: inline-block; width: 160px; height: 10px; vertical-align: middle;
  background: linear-gradient(to right, rgb(68,1,84), rgb(59,82,139), rgb(33,145,140), rgb(94,201,98), rgb(253,231,37)); }
@page { size: A4 landscape; margin: 10mm; }
@media print {
  body { margin: 0; max-width: none; font-size: 11px; }
  .hint { display: none; }
  h2 { break-after: avoid; }
  .verdict-line, td.pass, td.fail { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  table { break-inside: auto; max-width: 100%; }
  tr, .figure, svg { break-inside: avoid; page-break-inside: avoid; }
  td { overflow-wrap: anywhere; }
  th { overflow-wrap: normal; word-break: normal; hyphens: manual; }
  svg.cdf { max-width: 100%; }
}
table.record td code { font-size: 12px; overflow-wrap: anywhere; }
)css";

void write_record(std::string& h, const ReportRecord& r) {
    h += "<h2>Record</h2>\n<table class=\"record\">";
    // Escapes both name and value, so callers hand over plain text and must not pass markup.
    const auto row = [&h](const std::string& name, const std::string& value) {
        h += "<tr><th>" + html_text(name) + "</th><td>" + html_text(value) + "</td></tr>\n";
    };
    // The test, operator and note rows appear only when filled in; the rows from "Generated" on
    // are written in any case, with a phrase in place of a missing receiver or temperature.
    if (!r.test_id.empty()) {
        row("Test", r.test_id);
    }
    if (!r.operator_name.empty()) {
        row("Operator", r.operator_name);
    }
    if (!r.note.empty()) {
        row("Note", r.note);
    }
    row("Generated", r.generated_utc + " (UTC) by kestrin_report " + r.tool_version);
    row("Command line", command_text(r.command_line));
    for (const RecordInput& in : r.inputs) {
        // Written out by hand because row() would escape the <code> tags along with the text. The
        // role, hash and name are therefore escaped one by one here.
        h += "<tr><th>" + html_text("SHA-256 of the " + in.role) + "</th><td><code>" +
             html_text(in.sha256) + "</code> " + html_text(in.name) + " (" +
             whole(static_cast<long long>(in.bytes)) + " bytes)</td></tr>\n";
    }
    std::string receivers;
    for (const auto& [serial, model] : r.receivers) {
        // The std::string around "serial " makes this a string concatenation; two bare literals
        // cannot be added. The separator goes before each entry but the first, giving "serial A,
        // model B; serial C, model D".
        receivers +=
            (receivers.empty() ? "" : "; ") + std::string("serial ") + serial + ", model " + model;
    }
    row("Receiver", receivers.empty() ? "no settings report in the input" : receivers);
    row("Temperature", r.temperature ? fixed(r.temperature->first, 0, 1) + " to " +
                                           fixed(r.temperature->second, 0, 1) + " deg C"
                                     : "no frame carries it (ECEF_POS_VELOCITY_STATUS)");
    h += "</table>\n";
}

std::string html_text(std::string_view s) {
    // The escaping comes last, so it also covers whatever printable puts into the text.
    return markup_text(printable(s));
}

// A JavaScript string literal; "<" escaped so no text can close the script.
void js_string(std::string& out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass for a control
        // character below 0x20. As unsigned it is 195 and goes out unchanged.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || c == '<') {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Seven significant digits, always with '.', or null for no value.
void js_number(std::string& out, double v) {
    // to_chars would write "nan" or "inf", which the script cannot read as numbers. dygraphs takes
    // null as a missing point.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    // to_chars ignores the locale, which is what keeps the decimal point a '.'. The longest
    // results, such as -1.234567e-300, take 14 characters and fit the buffer. 1234567.89 comes out
    // as 1234568.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 7);
    out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

// Seconds from the page's base time, to the millisecond, trailing zeros off.
void js_offset(std::string& out, double v) {
    char buf[32];
    // There is no null form here as in js_number, so v has to be finite.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    char* end = res.ptr;
    // The three decimals guarantee a '.', which stops the loop before it reaches zeros of the
    // whole part: 12.500 becomes 12.5, while 100.000 becomes "100." and then 100.
    while (end[-1] == '0') {
        --end;
    }
    if (end[-1] == '.') {
        --end;
    }
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void write_table(std::string& h, const SummaryTable& t) {
    h += "<div><h3>" + html_text(t.title) + "</h3>\n";
    for (const std::string& n : t.notes) {
        h += "<p class=\"note\">" + html_text(n) + "</p>\n";
    }
    // Without rows the title and notes still stand, and the <div> must be closed on this path as
    // well.
    if (t.rows.empty()) {
        h += "</div>\n";
        return;
    }
    h += "<table>";
    if (!t.head.empty()) {
        h += "<tr>";
        for (const std::string& c : t.head) {
            h += "<th>" + html_text(c) + "</th>";
        }
        h += "</tr>";
    }
    for (const auto& row : t.rows) {
        h += "<tr>";
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A table without a head line is read sideways: the first cell of each row is its
            // heading.
            const bool name = t.head.empty() && i == 0;
            // Looks only at which characters occur, so "-3.5" is aligned right and so is "1-2",
            // while "12 %" stays text. A lone "-" also stays on the left, as do empty cells.
            const bool num = !row[i].empty() &&
                             row[i].find_first_not_of("0123456789.-") == std::string::npos &&
                             row[i] != "-";
            // A heading cell wins over a numeric one, and the closing tag below depends on the
            // same flag, so the pairs match.
            h += name ? "<th>" : num ? "<td class=\"num\">" : "<td>";
            h += html_text(row[i]);
            h += name ? "</th>" : "</td>";
        }
        h += "</tr>\n";
    }
    h += "</table></div>\n";
}

}  // namespace kestrin::report
