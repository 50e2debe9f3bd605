#pragma once
// The dygraphs library (script and style), embedded at build time from the
// installed package so that a report needs nothing but itself.
#include <string_view>

namespace kestrin::report {

std::string_view dygraph_script();
std::string_view dygraph_style();

}  // namespace kestrin::report
