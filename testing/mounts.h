// Test support for fault tests that need a mount of their own (a full or
// read-only file system, a program swapped for another): the mounts are made in
// a private mount namespace, so nothing outside the test process sees them.
#pragma once

#include <filesystem>
#include <string>

namespace zr::testing {

// Moves this process into a private mount namespace. Empty on success;
// otherwise why it cannot (for a skip message): it needs root.
std::string enterPrivateMounts();

// Unmounts `at` when it goes, before a temporary folder under it is removed.
struct Mounted {
    std::filesystem::path at;
    ~Mounted();
};

}  // namespace zr::testing
