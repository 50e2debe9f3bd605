#pragma once
// The verdict as a JUnit XML report, the form test-management systems and
// CI servers read: one test suite, each limit one test case, a limit not
// met (or not measurable) a failure with the figures in its message, and
// the acceptance record's identifiers as the suite's properties.
#include <string>

#include "tools/kestrin_report/report_record.h"
#include "tools/kestrin_report/run_verdict.h"

namespace kestrin::report {

// verdict null without limits: a suite with no test case.
std::string report_junit(const Verdict* verdict, const ReportRecord& record);

}  // namespace kestrin::report
