#include "core/LocalPath.h"
#include "core/SysUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(LocalPath, PlacesDriveLettersUnderThePerUserStateDirectory)
{
    TempDir dir;
    ScopedStateHome state(dir.Path().string());
    const std::string root = dir.Path().string() + "/westgard-demo";
    EXPECT_EQ(LocalStateRoot(), root) << "the same tree whatever the program is called";
    EXPECT_EQ(LocalPath("C:\\temp\\Result"), root + "/drive_c/temp/Result");
    EXPECT_EQ(LocalPath("d:/x"), root + "/drive_d/x");
    EXPECT_EQ(LocalPath("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(LocalPath("rel\\name"), "rel/name");
}

TEST(LocalPath, IgnoresARelativeStateHome)
{
    ScopedStateHome state("relative/dir");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(LocalStateRoot(), fs::weakly_canonical(std::string(home) + "/.local/state").string() + "/westgard-demo");
}

TEST(LocalPath, KeepsDriveNamesInsideTheirDrive)
{
    TempDir dir;
    ScopedStateHome state(dir.Path().string());
    const std::string drive = LocalStateRoot() + "/drive_c";
    const struct {
        const char* name;
        const char* below; // what follows the drive's directory
    } cases[] = {
        {"C:\\temp\\Result", "/temp/Result"},
        {"C:\\temp\\..\\..\\..\\etc\\passwd", "/etc/passwd"},
        {"C:\\..\\Result", "/Result"},
        {"C:/temp/../../westgard-demo/x", "/westgard-demo/x"},
        {"C:\\temp\\.\\a\\..\\Result", "/temp/Result"},
        {"C:\\temp\\\\Result\\", "/temp/Result"},
        {"C:temp\\Result", "/temp/Result"},
        {"C:\\", ""},
        {"C:..", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalPath(c.name), drive + c.below);
    }
}

TEST(LocalPath, FollowsLinksAboveItsTree)
{
    TempDir dir;
    fs::create_directories(dir / "disk/home/state");
    fs::create_directory_symlink(dir / "disk/home", dir / "home");
    const std::string real = fs::canonical(dir / "disk/home").string();
    const struct {
        const char* name;
        std::string stateHome; // empty: unset, so the home's .local/state counts
        std::string root;
    } cases[] = {
        {"linked_state_home", dir / "home/state", real + "/state/westgard-demo"},
        {"linked_state_home_not_made_yet", dir / "home/new/state", real + "/new/state/westgard-demo"},
        {"linked_home", "", real + "/.local/state/westgard-demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment home("HOME", (dir / "home").c_str());
        ScopedEnvironment state("XDG_STATE_HOME", c.stateHome.empty() ? nullptr : c.stateHome.c_str());
        EXPECT_EQ(LocalStateRoot(), c.root);
        EXPECT_EQ(LocalPath("C:\\temp\\Result"), c.root + "/drive_c/temp/Result");
        ForcePrivateDirectories(c.root + "/drive_c/temp");
        EXPECT_TRUE(fs::is_directory(c.root + "/drive_c/temp"));
    }
}

TEST(LocalPath, ForcePrivateDirectoriesMakesOwnerOnlyDirectories)
{
    TempDir dir;
    ScopedStateHome state(dir.Path().string() + "/state");
    const std::string target = LocalPath("C:\\temp\\Result");
    const std::string directory = target.substr(0, target.rfind('/'));
    ForcePrivateDirectories(directory);
    ForcePrivateDirectories(directory);
    struct stat info {};
    ASSERT_EQ(::stat(directory.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(LocalPath, ForcePrivateDirectoriesRefusesLinksAndFilesInTheWay)
{
    TempDir dir;
    ScopedStateHome state(dir.Path().string());
    const std::string root = LocalStateRoot();
    fs::create_directories(root);
    fs::create_directory(dir / "elsewhere");

    fs::create_directory_symlink(dir / "elsewhere", root + "/drive_c");
    EXPECT_THROW(ForcePrivateDirectories(root + "/drive_c/temp"), Exception);
    EXPECT_FALSE(fs::exists(dir / "elsewhere/temp")) << "nothing is made through the link";

    fs::remove(root + "/drive_c");
    std::ofstream(root + "/drive_c") << "in the way";
    EXPECT_THROW(ForcePrivateDirectories(root + "/drive_c/temp"), Exception);

    fs::remove_all(root);
    fs::create_directory_symlink(dir / "elsewhere", root);
    EXPECT_THROW(ForcePrivateDirectories(root + "/drive_c/temp"), Exception) << "the tree itself is no link";
    EXPECT_FALSE(fs::exists(dir / "elsewhere/drive_c"));
}

TEST(FileExists, TrueOnlyForRegularFiles)
{
    TempDir dir;
    ScopedStateHome state(dir.Path().string());
    std::ofstream(dir / "file") << "x";
    EXPECT_TRUE(FileExists(dir / "file"));
    EXPECT_FALSE(FileExists(dir.Path().string()));
    EXPECT_FALSE(FileExists(dir / "missing"));
    ForcePrivateDirectories(LocalStateRoot() + "/drive_c/temp");
    std::ofstream(LocalStateRoot() + "/drive_c/temp/Result.db") << "x";
    EXPECT_TRUE(FileExists("C:\\temp\\Result.db"));
}
