// Collecting this user's inbox: each document the print backend left there is taken into the
// spool folder exactly once. Its spool name comes from the entry itself, so a collector that
// died after the spool link and before removing the entry finds its PDF already there and only
// removes the entry; a reprint is a new entry with a new name and is always spooled. An entry
// that is not sound is logged and removed, never spooled; one of a newer version is left for
// the listener that reads it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/inbox.h"
#include "listener/beside.h"
#include "listener/settings.h"

namespace zr::listener {

// yyyyMMdd-HHmmss-TOKEN: the local time the backend committed the entry, and the entry's token.
std::string spoolBaseOf(const inbox::Header& header, std::string_view token);

// What the listener sees of an entry besides its header.
struct EntryFacts {
    bool regular = true;
    uid_t owner = 0;
    std::int64_t size = 0;         // the whole file
    std::int64_t headerBytes = 0;  // the header line with its "\n"
    std::string head;              // the first (up to) four bytes after the header
};

// Why an entry whose header reads as `header` is not one to spool for user `me`; nothing for a
// sound one.
std::optional<std::string> entryProblem(const inbox::Header& header, const EntryFacts& facts,
                                        uid_t me);

enum class Collected {
    spooled,         // now in the spool folder, entry removed
    alreadySpooled,  // its PDF was there already (a collector died before removing the entry)
    removed,         // not sound: logged and removed
    leftInPlace,     // a newer version's: logged once and left
    gone,            // no longer there (collected already)
    failed,          // could not be spooled now (logged); left for the next try
};

// What the collector remembers between scans: the entries it has logged and left alone.
struct CollectState {
    std::set<std::string> leftAlone;
};

// Collects the entry `name` of the user's folder, open as `folderFd`.
Collected collectEntry(const Settings& settings, int folderFd, const std::string& name,
                       CollectState& state);

// Collects every entry in the folder, in order of job and document, serving `beside` between
// entries, then hands off to the application once when any was spooled. How many were spooled.
std::size_t collectInbox(const Settings& settings, int folderFd, CollectState& state,
                         const Beside& beside = {});

}  // namespace zr::listener
