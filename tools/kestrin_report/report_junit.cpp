/*
 * Assembles the XML as plain strings in two steps: first the test cases, counting tests and
 * failures on the way, then the header, which carries those counts as attributes and so can only
 * be written afterwards. verdict_table supplies the wording, while the verdict itself decides what
 * is a failure. Texts from the table and the record go through markup_text, so that a quote or
 * angle bracket in a note or file name does not end an attribute or element.
 */
#include "tools/kestrin_report/report_junit.h"

#include "common/markup_text.h"
#include "decoder/number_text.h"
#include "tools/kestrin_report/judgement_summary.h"

namespace kestrin::report {

std::string report_junit(const Verdict* verdict, const ReportRecord& record) {
    std::size_t tests = 0, failures = 0;
    std::string cases;
    if (verdict != nullptr) {
        // The page's own texts of each limit: allowed and measured, with the
        // digits that tell them apart.
        const SummaryTable t = verdict_table(*verdict);
        // Row i must describe result i. The double bound only keeps the index inside both lists;
        // it does not restore that pairing if verdict_table changes its order.
        for (std::size_t i = 0; i < verdict->results.size() && i < t.rows.size(); ++i) {
            const LimitResult& r = verdict->results[i];
            const auto& row = t.rows[i];  // Limit, What, Allowed, Measured, Result
            ++tests;
            cases += "    <testcase classname=\"kestrin_report.limits\" name=\"" +
                     markup_text(row[0]) + "\" time=\"0\">\n";
            // A measured limit reads like "measured 1.8 m, allowed 1.5 m". Without a figure row[3]
            // stands alone, as the word measured would be untrue.
            const std::string message = r.measured.value
                                            ? "measured " + row[3] + ", allowed " + row[2]
                                            : row[3] + "; allowed " + row[2];
            if (!r.passed) {
                ++failures;
                cases += "      <failure type=\"" +
                         std::string(r.measured.value ? "limit not met" : "not measured") +
                         "\" message=\"" + markup_text(message) + "\">" + markup_text(row[1]) +
                         ": " + markup_text(message) + "</failure>\n";
            } else {
                cases += "      <system-out>" + markup_text(row[1]) + ": " + markup_text(message) +
                         "</system-out>\n";
            }
            cases += "    </testcase>\n";
        }
    }
    const std::string input = record.inputs.empty() ? std::string() : record.inputs.front().name;
    // The document has a single suite, so the same totals serve both testsuites and testsuite.
    const std::string counts = "tests=\"" + whole(static_cast<long long>(tests)) +
                               "\" failures=\"" + whole(static_cast<long long>(failures)) +
                               "\" errors=\"0\" skipped=\"0\" time=\"0\"";
    // The first 19 characters of an ISO time reach to the second, so 2025-01-05T00:16:22Z loses
    // its Z. Without a test_id the suite is named after the first input.
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kestrin_report\" " +
        counts + ">\n  <testsuite name=\"" +
        markup_text(record.test_id.empty() ? "kestrin_report " + input : record.test_id) + "\" " +
        counts + " timestamp=\"" + markup_text(record.generated_utc.substr(0, 19)) +
        "\">\n    <properties>\n";
    const auto property = [&x](const std::string& name, const std::string& value) {
        x += "      <property name=\"" + markup_text(name) + "\" value=\"" + markup_text(value) +
             "\"/>\n";
    };
    property("tool", "kestrin_report " + record.tool_version);
    property("command_line", command_text(record.command_line));
    for (const RecordInput& in : record.inputs) {
        // Hash, two spaces and name, as sha256sum prints them.
        property(in.role + "_sha256", in.sha256 + "  " + in.name);
    }
    // Each receiver adds a property of the same name, so a reader must not take property names as
    // unique.
    for (const auto& [serial, model] : record.receivers) {
        property("receiver", "serial " + serial + ", model " + model);
    }
    if (!record.test_id.empty()) {
        property("test_id", record.test_id);
    }
    if (!record.operator_name.empty()) {
        property("operator", record.operator_name);
    }
    if (!record.note.empty()) {
        property("note", record.note);
    }
    x += "    </properties>\n" + cases + "  </testsuite>\n</testsuites>\n";
    return x;
}

}  // namespace kestrin::report
