// A fresh temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "westgard-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary directory");
        FPath = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

// Points XDG_STATE_HOME at a directory for the lifetime of the object, then restores it.
class ScopedStateHome {
public:
    explicit ScopedStateHome(const std::string& Directory)
    {
        if (const char* old = std::getenv("XDG_STATE_HOME")) {
            FHadOld = true;
            FOld = old;
        }
        ::setenv("XDG_STATE_HOME", Directory.c_str(), 1);
    }
    ~ScopedStateHome()
    {
        if (FHadOld)
            ::setenv("XDG_STATE_HOME", FOld.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    ScopedStateHome(const ScopedStateHome&) = delete;
    ScopedStateHome& operator=(const ScopedStateHome&) = delete;

private:
    bool FHadOld = false;
    std::string FOld;
};
