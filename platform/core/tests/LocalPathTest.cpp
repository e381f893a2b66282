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
    const std::string root = dir.Path().string() + "/" + program_invocation_short_name;
    EXPECT_EQ(LocalStateRoot(), root);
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
    EXPECT_EQ(LocalStateRoot(), std::string(home) + "/.local/state/" + program_invocation_short_name);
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
