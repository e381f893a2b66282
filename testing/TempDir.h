// A fresh temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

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

// Sets an environment variable (or unsets it, for a null Value) for the
// lifetime of the object, then restores what it was.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string Name, const char* Value) : FName(std::move(Name))
    {
        if (const char* old = std::getenv(FName.c_str())) {
            FHadOld = true;
            FOld = old;
        }
        if (Value)
            ::setenv(FName.c_str(), Value, 1);
        else
            ::unsetenv(FName.c_str());
    }
    ~ScopedEnvironment()
    {
        if (FHadOld)
            ::setenv(FName.c_str(), FOld.c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string FName;
    bool FHadOld = false;
    std::string FOld;
};

// Points XDG_STATE_HOME at a directory for the lifetime of the object, then restores it.
class ScopedStateHome : public ScopedEnvironment {
public:
    explicit ScopedStateHome(const std::string& Directory) : ScopedEnvironment("XDG_STATE_HOME", Directory.c_str()) {}
};
