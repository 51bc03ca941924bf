/*
 * Splits a job's option string into a map in one pass from left to right. One position runs
 * through the text: the main loop reads a name up to a blank or an equals sign, and readValue
 * carries the same position on over the value, so that quoted or braced blanks do not end it. An
 * option repeated in other letter case replaces the value already stored.
 */
#include "textfilter/job_options.h"

#include <algorithm>
#include <cctype>

namespace zr::textfilter {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char lower(char c) {
    // A char outside ASCII may be negative, and tolower is undefined for negative values other
    // than EOF.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// A value from `at` to the next blank outside quotes and braces; `at` moves past it.
std::string readValue(std::string_view text, std::size_t& at) {
    std::string value;
    char quote = 0;
    int braces = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        // Tried before quotes and braces, so an escape works inside both: 'it\'s' gives it's. A
        // backslash at the very end has nothing to take and is kept.
        if (c == '\\' && at + 1 < text.size()) {
            value += text[++at];
            continue;
        }
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                value += c;
            continue;
        }
        // Quotes are plain characters in here, and inner pairs are counted: {a {b} c} closes at
        // the second closing brace.
        if (braces > 0) {
            value += c;
            braces += c == '{' ? 1 : c == '}' ? -1 : 0;
            continue;
        }
        if (isBlank(c)) break;
        if (c == '\'' || c == '"') {
            quote = c;
        } else {
            if (c == '{') braces = 1;
            value += c;
        }
    }
    return value;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

JobOptions parseJobOptions(std::string_view text) {
    JobOptions options;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isBlank(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !isBlank(text[at]) && text[at] != '=') ++at;
        std::string name(text.substr(start, at - start));
        if (name.empty()) {
            // A stray "=value" with no name: skip it.
            if (at < text.size() && text[at] == '=') {
                ++at;
                readValue(text, at);
            }
            continue;
        }
        if (at < text.size() && text[at] == '=') {
            ++at;
            options.insert_or_assign(std::move(name), readValue(text, at));
        } else if (name.size() > 2 && lower(name[0]) == 'n' && lower(name[1]) == 'o') {
            options.insert_or_assign(name.substr(2), "false");
        } else {
            options.insert_or_assign(std::move(name), "true");
        }
    }
    return options;
}

}  // namespace zr::textfilter
