/*
 * Checks how the listener finds the application to hand a job to and how it starts it. The app
 * bundle is derived from the path of the running program unless an environment variable names
 * another, and the target path is then turned into an argument list. Nothing is launched; the only
 * files needed are a made-up bundle and a link to it in a temporary folder.
 */
#include "listener/handoff.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "listener/settings.h"
#include "testing/run_program.h"

namespace zr::listener {
namespace {

// The bundle is the folder three levels above the program, and its name must end in .app, in lower
// case with the dot. X.APP, X.app.bak and Xapp all fail that, and a program in the root folder has
// too few levels above it.
TEST(BundleAbove, ExtensionMustBeExactlyApp) {
    struct Case {
        const char* exe;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/Applications/X.app/Contents/MacOS/zr-print-listener", "/Applications/X.app"},
        {"/opt/Zerilon PDF.app/Contents/MacOS/zr-print-listener", "/opt/Zerilon PDF.app"},
        {"/usr/local/bin/zr-print-listener", std::nullopt},
        {"/Applications/X.APP/Contents/MacOS/zr-print-listener", std::nullopt},
        {"/Applications/X.app.bak/Contents/MacOS/zr-print-listener", std::nullopt},
        {"/Applications/Xapp/Contents/MacOS/zr-print-listener", std::nullopt},
        {"/zr-print-listener", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe);
        EXPECT_EQ(bundleAbove(c.exe), c.bundle);
    }
}

TEST(AppBundlePath, EnvironmentWinsUnlessEmpty) {
    zr::testing::TempDir dir;
    // The temporary folder may itself be reached through a link, so the expected path is made
    // canonical to match a resolved one.
    auto bundle = std::filesystem::weakly_canonical(dir.path()) / "Zerilon PDF.app";
    auto macos = bundle / "Contents/MacOS";
    std::filesystem::create_directories(macos);
    zr::testing::writeFile(macos / "zr-print-listener", "");
    // The link lies outside the bundle, so the right answer comes out only if it is followed to
    // the real program.
    std::filesystem::create_symlink(macos / "zr-print-listener", dir / "link");

    const std::string link = dir / "link";
    // The value is returned as given, although the path does not exist and does not end in .app.
    setenv("ZR_APP_PATH", "/nowhere/Not An App", 1);
    EXPECT_EQ(appBundlePath(link), "/nowhere/Not An App");
    // A variable set to nothing counts as unset, so the link decides again.
    setenv("ZR_APP_PATH", "", 1);
    EXPECT_EQ(appBundlePath(link), bundle.string());
    unsetenv("ZR_APP_PATH");
    EXPECT_EQ(appBundlePath(link), bundle.string());
    // A bare name was found through PATH; the running test binary sits in no bundle.
    EXPECT_EQ(appBundlePath("zr-print-listener"), std::nullopt);
}

// Only a path ending in .desktop gets gio launch put before it. Other targets become the single
// argument, and a space in the path does not split it.
TEST(HandOffCommand, DesktopEntriesGoThroughGio) {
    using V = std::vector<std::string>;
    EXPECT_EQ(handOffCommand("/usr/share/applications/zerilon.desktop"),
              (V{"/usr/bin/gio", "launch", "/usr/share/applications/zerilon.desktop"}));
    EXPECT_EQ(handOffCommand("/opt/Zerilon PDF/zerilon"), (V{"/opt/Zerilon PDF/zerilon"}));
    EXPECT_EQ(handOffCommand("/opt/x.desktop.sh"), (V{"/opt/x.desktop.sh"}));
}

}  // namespace
}  // namespace zr::listener
