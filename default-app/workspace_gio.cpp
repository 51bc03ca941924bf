#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "default-app/defaults_file.h"
#include "default-app/workspace.h"

namespace zr::workspace {
namespace {

namespace fs = std::filesystem;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

using AppInfoPtr = std::unique_ptr<GAppInfo, ObjectUnref>;
using DesktopAppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

GLogWriterOutput dropLog(GLogLevelFlags, const GLogField*, gsize, gpointer) {
    return G_LOG_WRITER_HANDLED;
}
void dropPrint(const gchar*) {}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

bool sameFile(const char* found, const std::string& wanted) {
    std::error_code ec;
    return found && std::filesystem::equivalent(found, wanted, ec);
}

const char* filenameOf(GAppInfo* app) {
    return app && G_IS_DESKTOP_APP_INFO(app)
               ? g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app))
               : nullptr;
}

// Whether `appPath` lies in one of the folders where the desktop looks for applications.
bool inApplicationFolders(const std::string& appPath) {
    // The entry itself may be a link to a file elsewhere (as packaged applications often export
    // theirs); the desktop finds it by the link's name, so only its folder is resolved.
    std::error_code ec;
    fs::path given(appPath);
    fs::path file = fs::weakly_canonical(given.parent_path(), ec) / given.filename();
    if (ec) return false;
    std::vector<fs::path> folders{fs::path(g_get_user_data_dir()) / "applications"};
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        folders.push_back(fs::path(*dir) / "applications");
    for (const auto& folder : folders) {
        fs::path root = fs::weakly_canonical(folder, ec);
        if (ec) continue;
        auto [inRoot, inFile] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
        if (inRoot == root.end() && inFile != file.end()) return true;
    }
    return false;
}

std::string whyNotLoadable(const std::string& appPath) {
    std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
    GError* raw = nullptr;
    if (!g_key_file_load_from_file(file.get(), appPath.c_str(), G_KEY_FILE_NONE, &raw)) {
        ErrorPtr error(raw);
        return "cannot read desktop entry " + quoted(appPath) + ": " + error->message;
    }
    return quoted(appPath) + " is not a desktop entry of an application";
}

// Puts the user's defaults file back as it was before a change that did not take.
std::string restore(const DefaultsFile& file) {
    if (file.link) {
        Status restored = restoreLink(file);
        return restored ? "" : "; " + restored.error();
    }
    if (!file.bytes) {
        std::error_code ec;
        std::filesystem::remove(file.path, ec);
        return ec ? "; cannot remove " + quoted(file.path) + ": " + ec.message() : "";
    }
    ReplaceOptions options;
    options.mode = file.mode;
    Status put = replaceDurably(file.path, *file.bytes, options);
    return put ? "" : "; cannot restore " + quoted(file.path) + ": " + put.error();
}

// GIO starts from an empty file when it cannot parse the user's one, and so would drop every
// association in it; it reads with these flags, so the same reader decides here first.
Status parsesWhole(const DefaultsFile& file) {
    if (!file.bytes) return {};
    std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    GError* raw = nullptr;
    if (g_key_file_load_from_data(
            keys.get(), file.bytes->data(), file.bytes->size(),
            GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &raw))
        return {};
    ErrorPtr error(raw);
    return Error{"cannot read " + quoted(file.target) + " whole (" + error->message +
                 "); nothing was changed"};
}

// GIO rewrites the user's file from what it understood of it, which drops the user's comments and
// replaces a link with a plain file. Its changes to the association groups are carried into the
// user's own file instead, which then replaces the target in one step.
Status keepUsersFile(const DefaultsFile& file) {
    gchar* bytes = nullptr;
    gsize length = 0;
    GError* raw = nullptr;
    if (!g_file_get_contents(file.path.c_str(), &bytes, &length, &raw)) {
        ErrorPtr error(raw);
        return Error{"cannot read back " + quoted(file.path) + ": " + error->message +
                     restore(file)};
    }
    std::unique_ptr<gchar, Free> owned(bytes);
    std::string result(bytes, length);
    if (file.bytes) {
        std::unique_ptr<GKeyFile, KeyFileFree> users(g_key_file_new());
        std::unique_ptr<GKeyFile, KeyFileFree> gios(g_key_file_new());
        if (!g_key_file_load_from_data(
                users.get(), file.bytes->data(), file.bytes->size(),
                GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), nullptr) ||
            !g_key_file_load_from_data(gios.get(), bytes, length, G_KEY_FILE_NONE, nullptr))
            return Error{"cannot merge the change into " + quoted(file.target) + restore(file)};
        for (const char* group :
             {"Default Applications", "Added Associations", "Removed Associations"}) {
            std::unique_ptr<gchar*, decltype(&g_strfreev)> had(
                g_key_file_get_keys(users.get(), group, nullptr, nullptr), &g_strfreev);
            for (gchar** key = had.get(); key && *key; ++key)
                if (!g_key_file_has_key(gios.get(), group, *key, nullptr))
                    g_key_file_remove_key(users.get(), group, *key, nullptr);
            std::unique_ptr<gchar*, decltype(&g_strfreev)> now(
                g_key_file_get_keys(gios.get(), group, nullptr, nullptr), &g_strfreev);
            for (gchar** key = now.get(); key && *key; ++key) {
                std::unique_ptr<gchar, Free> value(
                    g_key_file_get_value(gios.get(), group, *key, nullptr));
                if (value) g_key_file_set_value(users.get(), group, *key, value.get());
            }
        }
        gsize size = 0;
        std::unique_ptr<gchar, Free> text(g_key_file_to_data(users.get(), &size, nullptr));
        result.assign(text.get(), size);
    }
    if (Status replaced = replaceTarget(file, result); !replaced)
        return Error{replaced.error() + restore(file)};
    return restoreLink(file);
}

Status change(const std::string& userDefaults, const std::string& appPath,
              const std::string& contentType) {
    Result<DefaultsFile> seen = inspect(userDefaults);
    if (!seen) return Error{seen.error()};
    const DefaultsFile& file = *seen;
    if (Status parsed = parsesWhole(file); !parsed) return parsed;
    if (Status allowed = allowsWrites(file); !allowed) return allowed;

    DesktopAppInfoPtr given(g_desktop_app_info_new_from_filename(appPath.c_str()));
    if (!given) return Error{whyNotLoadable(appPath)};

    // GIO records any entry by its desktop file ID and reports success, but the desktop looks an ID
    // up only in its application folders; an entry it cannot find there again would be written
    // down and then ignored, so it is refused before anything changes.
    if (!inApplicationFolders(appPath))
        return Error{quoted(appPath) +
                     " lies outside the folders where the desktop looks for applications"};
    const char* id = g_app_info_get_id(G_APP_INFO(given.get()));
    DesktopAppInfoPtr found(id ? g_desktop_app_info_new(id) : nullptr);
    if (!found)
        return Error{quoted(appPath) + " is not among the applications the desktop can find" +
                     (id ? std::string(" by its desktop file ID ") + quoted(id) : std::string())};
    const char* foundPath = g_desktop_app_info_get_filename(found.get());
    if (!sameFile(foundPath, appPath))
        return Error{quoted(appPath) + " is shadowed by " + quoted(foundPath ? foundPath : "?") +
                     ", which has the same desktop file ID " + quoted(id)};

    GError* setError = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(found.get()), contentType.c_str(),
                                            &setError)) {
        ErrorPtr error(setError);
        return Error{error->message};
    }

    // A desktop-specific list or a system setting can still outrank the user's file; the change
    // counts only if the desktop now answers with this very entry.
    AppInfoPtr now(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    if (!sameFile(filenameOf(now.get()), appPath))
        return Error{"the desktop still opens " + contentType + " with " +
                     quoted(filenameOf(now.get()) ? filenameOf(now.get()) : "nothing") + ", not " +
                     quoted(appPath) + restore(file)};
    return keepUsersFile(file);
}

}  // namespace

Workspace shared() {
    // The program promises at most one line; GIO's warnings and debug chatter must not add to it.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        g_log_set_writer_func(dropLog, nullptr, nullptr);
        g_set_printerr_handler(dropPrint);
    });
    return Workspace{(std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list").string()};
}

std::optional<std::string> contentTypeForMime(const Workspace&, const std::string& mimeType) {
    // GIO turns any well-formed MIME type into a content type, known or not, so the database's own
    // listing decides whether it is defined. It is read first: the other way round GIO drops its
    // first load of the MIME data without freeing it, and leak checkers flag every run.
    GList* registered = g_content_types_get_registered();
    std::unique_ptr<gchar, Free> type(g_content_type_from_mime_type(mimeType.c_str()));
    bool known = false;
    for (GList* item = registered; item && type && !known; item = item->next)
        known = g_strcmp0(static_cast<const gchar*>(item->data), type.get()) == 0;
    g_list_free_full(registered, g_free);
    if (!known) return std::nullopt;
    return std::string(type.get());
}

Result<std::optional<App>> defaultApp(const Workspace& ws, const std::string& contentType) {
    // GIO would open a FIFO there and wait for a writer that never comes.
    if (Result<DefaultsFile> seen = inspect(ws.userDefaults); !seen) return Error{seen.error()};
    AppInfoPtr app(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    const char* path = filenameOf(app.get());
    if (!path) return std::optional<App>();
    App result{path, std::nullopt};
    if (const char* id = g_app_info_get_id(app.get())) result.id = id;
    return std::optional<App>(std::move(result));
}

void setDefault(const Workspace& ws, const std::string& appPath, const std::string& contentType,
                std::function<void(Status)> done) {
    try {
        // Detached on purpose: the caller may give up at its deadline and end the process while
        // the desktop is still busy.
        std::thread([userDefaults = ws.userDefaults, appPath, contentType, done] {
            done(change(userDefaults, appPath, contentType));
        }).detach();
    } catch (const std::system_error& e) {
        done(Error{std::string("cannot start the change: ") + e.what()});
    }
}

}  // namespace zr::workspace
