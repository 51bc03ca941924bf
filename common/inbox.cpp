/*
 * Writes and reads the one-line JSON header of an inbox entry, and builds and checks entry names
 * and folder paths. Formatting and parsing mirror each other, so a key or type changed on one side
 * must change on the other. No call opens a file or keeps state; only the root is taken from the
 * environment.
 */
#include "common/inbox.h"

#include <cstdlib>

#include "common/json.h"

namespace zr::inbox {

namespace {

bool isUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// At most eighteen digits, so that an accepted number fits a signed 64-bit integer, whose largest
// value has nineteen.
bool allDigits(std::string_view s) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

Status take(const json::Value& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return Error{std::string("the inbox entry's header has no text \"") + key + "\""};
    out = it->get<std::string>();
    return {};
}

Status take(const json::Value& object, const char* key, std::int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return Error{std::string("the inbox entry's header has no whole number \"") + key + "\""};
    out = it->get<std::int64_t>();
    return {};
}

Status take(const json::Value& object, const char* key, double& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return Error{std::string("the inbox entry's header has no number \"") + key + "\""};
    out = it->get<double>();
    return {};
}

}  // namespace

std::string formatHeader(const Header& h) {
    // Dumped without indentation and with line breaks inside strings escaped, so the newline added
    // at the end is the only one, as parseHeader requires.
    json::Value object = {{"v", kVersion},
                          {"title", h.title},
                          {"job", h.job},
                          {"uuid", h.uuid},
                          {"doc", h.document},
                          {"user", h.user},
                          {"uid", static_cast<std::int64_t>(h.uid)},
                          {"at", h.atMs},
                          {"queue", h.queue},
                          {"bytes", h.bytes}};
    // The title comes from whoever printed; bytes that are not UTF-8 must not cost the job.
    return object.dump(-1, ' ', false, json::Value::error_handler_t::replace) + "\n";
}

Result<Header> parseHeader(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line.size() > kMaxHeaderBytes) return Error{"the inbox entry's header is too long"};
    if (line.find('\n') != std::string_view::npos)
        return Error{"the inbox entry's header is more than one line"};
    auto object = json::read(line);
    if (!object) return object.failure();
    if (!object->is_object()) return Error{"the inbox entry's header is not an object"};
    // Judged before the other members, so a header of a newer layout is refused for its version
    // and not for a member it lacks.
    std::int64_t version = 0;
    if (auto s = take(*object, "v", version); !s) return s.failure();
    if (version < 1 || version > kVersion)
        return Error{"the inbox entry's header has version " + std::to_string(version) +
                     ", which this version does not read"};
    Header h;
    std::int64_t uid = 0;
    // Each member read in turn; the first one missing or of the wrong type is the error.
    const Status read[] = {
        take(*object, "title", h.title), take(*object, "job", h.job),
        take(*object, "uuid", h.uuid),   take(*object, "doc", h.document),
        take(*object, "user", h.user),   take(*object, "uid", uid),
        take(*object, "at", h.atMs),     take(*object, "queue", h.queue),
        take(*object, "bytes", h.bytes),
    };
    for (const Status& s : read)
        if (!s) return s.failure();
    if (h.bytes < 0) return Error{"the inbox entry's header has a negative length"};
    // 0xFFFFFFFF is left out because as a uid_t it is -1, which calls such as chown take as no
    // user; the range also keeps the cast below from cutting the value.
    if (uid < 0 || uid > 0xFFFFFFFELL) return Error{"the inbox entry's header has no valid uid"};
    h.uid = static_cast<uid_t>(uid);
    return h;
}

std::string entryName(std::int64_t job, std::int64_t document, std::string_view token) {
    return std::to_string(job) + "-" + std::to_string(document) + "-" + std::string(token) +
           std::string(kEntrySuffix);
}

// Peels the name from both ends: with the suffix gone, 12-1-0A1B2C3D gives 12, then 1, then the
// eight-character token. An extra dash would land in the token and fail there; a negative job
// fails because nothing stands before its first dash.
bool isEntryName(std::string_view name) {
    if (!name.ends_with(kEntrySuffix)) return false;
    name.remove_suffix(kEntrySuffix.size());
    auto first = name.find('-');
    if (first == std::string_view::npos || !allDigits(name.substr(0, first))) return false;
    name.remove_prefix(first + 1);
    auto second = name.find('-');
    if (second == std::string_view::npos || !allDigits(name.substr(0, second))) return false;
    name.remove_prefix(second + 1);
    if (name.size() != 8) return false;
    for (char c : name)
        if (!isUpperHex(c)) return false;
    return true;
}

std::string tokenOf(std::string_view name) {
    // Past this check the last eight characters are certain to be the token; any other name gives
    // an empty string.
    if (!isEntryName(name)) return {};
    name.remove_suffix(kEntrySuffix.size());
    return std::string(name.substr(name.size() - 8));
}

std::filesystem::path folderFor(const std::filesystem::path& root, uid_t uid) {
    return root / std::to_string(uid);
}

std::filesystem::path rootFromEnvironment() {
    const char* named = std::getenv(kRootVariable);
    // An unset, empty or relative value gives way to the default, so the variable cannot tie the
    // root to the working directory.
    if (named && *named == '/') return named;
    return kDefaultRoot;
}

}  // namespace zr::inbox
