// The desktop's record of which application opens a content type: read it, and ask for it to be
// changed. Only workspace_gio.cpp talks to the platform (GIO), so another backend can sit beside
// it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

namespace zr::workspace {

// The user's side of the desktop's application settings.
struct Workspace {
    std::string userDefaults;  // the file a change is written to (the user's mimeapps.list)
};

// An application as the desktop knows it.
struct App {
    std::string path;               // its desktop entry, as the desktop found it
    std::optional<std::string> id;  // its desktop file ID
};

// Obtains the workspace, and keeps the platform's own diagnostics off the program's streams.
Workspace shared();

// The content type for `mimeType`, or nothing when the shared MIME database does not define it.
std::optional<std::string> contentTypeForMime(const Workspace& ws, const std::string& mimeType);

// The application that opens `contentType` by default (nothing: none), or why the user's settings
// cannot be read without waiting on them.
Result<std::optional<App>> defaultApp(const Workspace& ws, const std::string& contentType);

// Asks for the application whose desktop entry is at `appPath` (absolute) to become the default
// for `contentType`. Returns at once; `done` runs exactly once, on another thread (on this one if
// no thread can be started), with success or a description of why the default is not that
// application. A refused change leaves the user's settings as they were; a settings file
// GIO cannot read whole, or one without write permission, is refused before anything changes, and
// a linked one stays a link whose target gets the change.
void setDefault(const Workspace& ws, const std::string& appPath, const std::string& contentType,
                std::function<void(Status)> done);

}  // namespace zr::workspace
