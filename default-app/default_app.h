// zr-default-app: tells which application opens PDF documents ("status") or makes the application
// of a given desktop entry that default ("set"); at most one line out, the outcome in the status.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "default-app/workspace.h"

namespace zr::defaultapp {

inline constexpr const char* kUsage = "usage: zr-default-app status|set <appPath>";
inline constexpr const char* kPdfMimeType = "application/pdf";
inline constexpr std::chrono::seconds kSetDeadline{20};

// Writes `message` and a line feed to standard error and ends the process with status 2.
[[noreturn]] void die(const std::string& message);

// The line "status" prints for the default application, or for none.
std::string statusLine(const std::optional<workspace::App>& app);

// Runs the command in argv; returns the exit status of "status", ends the process otherwise.
int start(int argc, char** argv);

}  // namespace zr::defaultapp
