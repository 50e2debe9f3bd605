#include "configurator/answer_scan.h"

#include "configurator/status_listener.h"

namespace kestrin {

std::optional<Answer> answer_in(std::string_view line) {
    const StatusLine status = handle_status_line(line);
    if (!status.append || status.address == "GPRXL") {
        return std::nullopt;
    }
    return Answer{status.address == "GPRXI", status.payload_bytes};
}

std::optional<Answer> answer_step(AnswerScan& scan, char byte) {
    std::string& line = scan.line;
    if (byte == '\n') {
        line.clear();
        return std::nullopt;
    }
    if (line.size() >= answer_line_max) {
        // Only a sentence that began at the last "$" can still come whole.
        const std::size_t dollar = line.rfind('$');
        line.erase(0, dollar == std::string::npos || dollar == 0 ? line.size() : dollar);
    }
    line += byte;

    // The listener checks a sentence by its first "*" and the two bytes after
    // it, so a sentence is decided once they are here; what follows them
    // changes nothing. The sentences decided now are those whose first "*"
    // this is: the ones starting at a "$" after the "*" before it.
    if (line.size() < 3 || line[line.size() - 3] != '*') {
        return std::nullopt;
    }
    const std::size_t star = line.size() - 3;
    const std::size_t before = star == 0 ? std::string::npos : line.rfind('*', star - 1);
    const std::size_t from = before == std::string::npos ? 0 : before + 1;
    const std::string_view text(line);
    for (std::size_t d = text.find('$', from); d < star; d = text.find('$', d + 1)) {
        if (std::optional<Answer> answer = answer_in(text.substr(d))) {
            return answer;
        }
    }
    return std::nullopt;
}

std::optional<Answer> answer_scan(AnswerScan& scan, std::string_view bytes) {
    for (const char b : bytes) {
        if (std::optional<Answer> answer = answer_step(scan, b)) {
            return answer;
        }
    }
    return std::nullopt;
}

}  // namespace kestrin
