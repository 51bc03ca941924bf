// A user's inbox in the system spool: where the zr-pdf backend leaves each printed document
// and that user's listener collects it. The backend never waits on the listener; the inbox
// holds the document, whole, until the listener takes it.
//
// Layout: <root>/<uid>/ per user (root's parents, the user's own folder, 0700). Each document
// is one file "<job>-<document>-<TOKEN>.entry", owned by the user, 0600, that appears only
// once it is whole and flushed (written under ".<name>.part" and renamed without replacing).
// Its content is one header line, a compact JSON object ending in "\n", then exactly "bytes"
// bytes of PDF. Names starting with "." and names of any other form are never entries.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zr::inbox {

// The system spool folder that holds every user's inbox; ZR_INBOX_ROOT names another (tests,
// a private print system), read once at start by each program.
inline const std::filesystem::path kDefaultRoot = "/var/spool/zr-pdf";
inline constexpr const char* kRootVariable = "ZR_INBOX_ROOT";

// A header line longer than this is not an entry's.
inline constexpr std::size_t kMaxHeaderBytes = 65536;

// What one user's inbox may hold before the backend holds further jobs of that user (and
// only that user's): the documents waiting, and their bytes together.
inline constexpr std::int64_t kMaxEntries = 1000;
inline constexpr std::int64_t kMaxBytes = 4LL * 1024 * 1024 * 1024;

// The header's version; a listener refuses (and leaves in place) an entry of a newer one.
inline constexpr int kVersion = 1;

inline constexpr std::string_view kEntrySuffix = ".entry";

// Everything the listener needs to spool the document without asking anyone.
struct Header {
    std::string title;          // the job's title exactly as the print system gave it
    std::int64_t job = 0;       // the print system's job id
    std::string uuid;           // the job's "job-uuid" ("urn:uuid:..."), empty when unknown
    std::int64_t document = 1;  // the document's number within the job, from 1
    std::string user;           // the job's owner, as the print system names them
    uid_t uid = 0;
    double atMs = 0;         // when the backend committed it, ms since 1970
    std::string queue;       // the print queue's name
    std::int64_t bytes = 0;  // the PDF's length: the rest of the entry after the header line
    bool operator==(const Header&) const = default;
};

// The header line, "\n" included. Text that is not UTF-8 is written with U+FFFD in its place.
std::string formatHeader(const Header& header);

// The header from the first line of an entry (with or without its "\n"); an error names what
// is wrong (not JSON, a member missing or of the wrong type, a newer version).
Result<Header> parseHeader(std::string_view line);

// "<job>-<document>-<token>.entry"; `token` is 8 upper-case hexadecimal digits.
std::string entryName(std::int64_t job, std::int64_t document, std::string_view token);

// Whether `name` has the form entryName makes; the token, when it has.
bool isEntryName(std::string_view name);
std::string tokenOf(std::string_view entryName);

// <root>/<uid>
std::filesystem::path folderFor(const std::filesystem::path& root, uid_t uid);

// The root the environment names, else kDefaultRoot.
std::filesystem::path rootFromEnvironment();

}  // namespace zr::inbox
