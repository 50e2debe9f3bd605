#pragma once
// The pieces every report page is made of: text made safe for HTML and for
// the page's script, numbers as the script reads them, and summary tables.
#include <string>
#include <string_view>

#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/run_summary.h"

namespace kestrin::report {

// Text for HTML: printable, with & < > " escaped.
std::string html_text(std::string_view s);
// A JavaScript string literal; "<" escaped so no text can close the script.
void js_string(std::string& out, std::string_view s);
// Seven significant digits, always with '.', or null for no value.
void js_number(std::string& out, double v);
// Seconds from the page's base time, to the millisecond, trailing zeros off.
void js_offset(std::string& out, double v);
// The pages' style sheet (screen and print).
extern const char* const page_style;
// The acceptance record as a table "Record".
void write_record(std::string& h, const ReportRecord& r);
// A summary table in a <div>, its title an <h3>.
void write_table(std::string& h, const SummaryTable& t);

}  // namespace kestrin::report
