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
// Both commands answer within it, whatever the desktop's files make GIO wait for.
inline constexpr std::chrono::seconds kSetDeadline{20};

// Writes `message` and a line feed to standard error; returns status 2 for the caller to end with.
int die(const std::string& message);

// `text` with each line feed written as the two characters "\n", so it stays on one line.
std::string oneLine(const std::string& text);

// The line "status" prints for the default application, or for none.
std::string statusLine(const std::optional<workspace::App>& app);

// Runs the command in argv and returns the exit status. A command still waiting on the desktop
// at its deadline is left behind, so the caller ends the process at once (std::_Exit).
int start(int argc, char** argv);

}  // namespace zr::defaultapp
