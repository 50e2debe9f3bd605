/*
 * Pins what one read from the receiver turns into: a line for the console, and perhaps styled text
 * to append to the status text. The console gets the line without CR and LF even if its checksum
 * is wrong, while appending needs a matching checksum and a known tag past position 0. Bytes that
 * are not strict UTF-8 turn the text they belong to into an empty string, and the function for
 * that rule is tested alone at the end.
 */
#include "configurator/status_listener.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrin {
namespace {

using namespace std::string_literals;

// One read and the StatusLine expected from it; style is compared only where append is true.
struct ListenerCase {
    const char* name;
    std::string bytes;
    std::string console;  // echoed for every non-empty read
    bool append;
    std::string text;
    StatusStyle style;
};

constexpr StatusStyle normal = StatusStyle::normal;
constexpr StatusStyle error = StatusStyle::error;

TEST(HandleStatusLine, LinesRead) {
    // A tag counts if its first occurrence is past position 0, and the payload runs from after the
    // tag's comma to the line's first "*". In "GPRXI,a,GPRXE,b*23" the info tag stands at 0 and is
    // passed over, so the text is "Error: b"; with a "$" in front the info tag wins and the text
    // is "a,GPRXE,b". Console line and payload are judged for UTF-8 apart, so a bad byte before
    // the tag empties the first and leaves the second whole.
    const ListenerCase cases[] = {
        {"info", "$GPRXI,abc*18\r\n", "$GPRXI,abc*18", true, "abc\n\r", normal},
        {"error", "$GPRXE,abc*14\r\n", "$GPRXE,abc*14", true, "Error: abc\n\r", error},
        {"empty payload", "$GPRXL,*7D\r\n", "$GPRXL,*7D", true, "\n\r", normal},
        {"wrong checksum", "$GPRXI,abc*19\r\n", "$GPRXI,abc*19", false, "", normal},
        {"wrong error checksum", "$GPRXE,abc*18\r\n", "$GPRXE,abc*18", false, "", normal},
        {"lowercase checksum", "$GPRXL,*7d\r\n", "$GPRXL,*7d", false, "", normal},
        {"no checksum", "$GPRXI,abc\r\n", "$GPRXI,abc", false, "", normal},
        {"cut before the second digit", "$GPRXI,abc*1", "$GPRXI,abc*1", false, "", normal},
        {"cut after the second digit", "$GPRXI,abc*18", "$GPRXI,abc*18", true, "abc\n\r", normal},
        {"rest of a line end", "\n", "", false, "", normal},
        {"tag at position 0", "GPRXI,abc*18\r\n", "GPRXI,abc*18", false, "", normal},
        {"accepted, no tag", "$PSRXS,RXRES*38\r\n", "$PSRXS,RXRES*38", false, "", normal},
        // Tag order decides, not the place in the line.
        {"error tag before info tag", "$GPRXE,x,GPRXI,y*21\r\n", "$GPRXE,x,GPRXI,y*21", true,
         "y\n\r", normal},
        {"info tag before error tag", "$GPRXI,a,GPRXE,b*23\r\n", "$GPRXI,a,GPRXE,b*23", true,
         "a,GPRXE,b\n\r", normal},
        {"list tag before error tag", "$GPRXL,a,GPRXE,b*26\r\n", "$GPRXL,a,GPRXE,b*26", true,
         "a,GPRXE,b\n\r", normal},
        // A tag at position 0 counts as absent; the next tag may still count.
        {"tag at 0, another later", "GPRXI,a,GPRXE,b*23\r\n", "GPRXI,a,GPRXE,b*23", true,
         "Error: b\n\r", error},
        // Only the first occurrence of a tag is looked at.
        {"tag at 0 repeated", "GPRXI,GPRXI,x*78\r\n", "GPRXI,GPRXI,x*78", false, "", normal},
        {"tag not after the dollar", "$xGPRXL,ok*01\r\n", "$xGPRXL,ok*01", true, "ok\n\r", normal},
        // The first "*" stands before the tag: the payload is empty.
        {"star before tag", "$*00GPRXI,abc*18\r\n", "$*00GPRXI,abc*18", true, "\n\r", normal},
        {"payload to first star", "$GPRXI,a*19*x\r\n", "$GPRXI,a*19*x", true, "a\n\r", normal},
        // CR and LF leave the console line wherever they stand, not the payload.
        {"CR in payload", "$GPRXI,a\rb*76\r\n", "$GPRXI,ab*76", true, "a\rb\n\r", normal},
        {"UTF-8 payload", "$GPRXE,\xC3\xA9*1E\r\n", "$GPRXE,\xC3\xA9*1E", true,
         "Error: \xC3\xA9\n\r", error},
        {"invalid UTF-8 payload", "$GPRXI,\xFF*87\r\n", "", true, "\n\r", normal},
        {"invalid UTF-8 error payload", "$GPRXE,\xED\xA0\x80*B9\r\n", "", true, "Error: \n\r",
         error},
        {"invalid UTF-8 outside payload", "\xFF$GPRXI,abc*18\r\n", "", true, "abc\n\r", normal},
    };
    for (const ListenerCase& c : cases) {
        const StatusLine out = handle_status_line(c.bytes);
        // True even for a lone "\n", whose console text is empty: echoing a blank line differs
        // from echoing nothing.
        EXPECT_TRUE(out.echo) << c.name;
        EXPECT_EQ(out.console_text, c.console) << c.name;
        EXPECT_EQ(out.append, c.append) << c.name;
        EXPECT_EQ(out.text, c.text) << c.name;
        if (c.append) {
            EXPECT_EQ(out.style, c.style) << c.name;
        }
    }
}

TEST(HandleStatusLine, EmptyReadEchoesNothing) {
    const StatusLine out = handle_status_line("");
    EXPECT_FALSE(out.echo);
    EXPECT_FALSE(out.append);
    EXPECT_EQ(out.console_text, "");
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

TEST(Utf8OrEmpty, StrictValidation) {
    // Many rows sit on the edge of a range: ED 9F BF is U+D7FF, the last code point before the
    // surrogates, and ED A0 80 would be U+D800. E0 9F BF is refused because U+07FF fits in two
    // bytes. Some literals are split before "A", a hex digit that would otherwise extend the \x
    // escape; the s suffix keeps the bytes after the NUL.
    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ASCII with NUL", "a\0b"s, true},
        {"two bytes", "\xC3\xA9", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes", "\xF0\x9D\x84\x9E", true},
        {"last before surrogates", "\xED\x9F\xBF", true},
        {"first after surrogates", "\xEE\x80\x80", true},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
        {"smallest three-byte", "\xE0\xA0\x80", true},
        {"smallest four-byte", "\xF0\x90\x80\x80", true},
        {"overlong two-byte", "\xC0\x80", false},
        {"overlong two-byte C1", "\xC1\xBF", false},
        {"overlong three-byte", "\xE0\x9F\xBF", false},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", false},
        {"high surrogate", "\xED\xA0\x80", false},
        {"low surrogate", "\xED\xBF\xBF", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"lead F5", "\xF5\x80\x80\x80", false},
        {"byte FF", "a\xFF", false},
        {"lone continuation", "\x80", false},
        {"truncated at end", "ab\xE2\x82", false},
        {"truncated before ASCII",
         "\xC3"
         "A",
         false},
        {"truncated four-byte",
         "\xF0\x9D\x84"
         "A",
         false},
    };
    for (const Utf8Case& c : cases) {
        // One bad sequence empties the whole result: the valid "ab" before a truncated character
        // is not kept.
        EXPECT_EQ(utf8_or_empty(c.bytes), c.valid ? c.bytes : "") << c.name;
    }
}

}  // namespace
}  // namespace kestrin
