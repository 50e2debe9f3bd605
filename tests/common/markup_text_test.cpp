#include "common/markup_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// No text can end an element or a quoted attribute (single or double), nor
// carry a byte that makes the XML unreadable; what is plain stays as it is.
TEST(MarkupText, EscapesMarkupAndDropsWhatXmlCannotHold) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"FM2 bench", "FM2 bench"},
        {"a<b>&c", "a&lt;b&gt;&amp;c"},
        {"</script><img src=x>", "&lt;/script&gt;&lt;img src=x&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it&#39;s"},
        {"&amp;", "&amp;amp;"},  // escaped once more, never taken as a reference
        {"tab\there\nline\r\n", "tab\there\nline\r\n"},
        {std::string("nul\0bell\a"
                     "esc\x1b.",
                     14),
         "nulbellesc."},
        {"\x1f\x7f", "\x7f"},
        {"caf\xc3\xa9 \xe2\x84\x83", "caf\xc3\xa9 \xe2\x84\x83"},  // UTF-8 stays whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrin::markup_text(c.in), c.out) << c.in;
    }
}

}  // namespace
