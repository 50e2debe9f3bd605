#pragma once
// Text placed in XML or HTML, as an element's content or a quoted attribute:
// the characters that mean markup written as references (& < > " '), and the
// control bytes XML 1.0 cannot hold (all below 0x20 but tab, LF and CR) left
// out, so that no text from outside (a file or unit name, a test id) can
// end an element or an attribute, or make the document unreadable. The one
// escaper of the report's page and JUnit file and of the hub's pages.
#include <string>
#include <string_view>

namespace kestrin {

std::string markup_text(std::string_view s);

}  // namespace kestrin
