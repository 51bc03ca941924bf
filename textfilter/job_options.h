// The job options CUPS hands a filter (its fifth argument), read as cupsParseOptions reads them.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace zr::textfilter {

// Option names compared without regard to case, as CUPS compares them.
struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
};

using JobOptions = std::map<std::string, std::string, CaseInsensitiveLess>;

// "name=value name='two words' flag noflag" as names and values: a value may be quoted with ' or "
// or braced ({...}, kept with its braces), a backslash takes the next character as it is, a bare
// name is "true" and a bare "noname" is name "false"; a later option replaces an earlier one.
// Never fails: what cannot be read is left out.
JobOptions parseJobOptions(std::string_view text);

}  // namespace zr::textfilter
