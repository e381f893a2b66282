#include "LocalPath.h"

#include "SysUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDriveName(std::string_view name)
{
    return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

std::string homeDirectory()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    throw Exception("Cannot find the home directory of the current user");
}

std::string programName()
{
    const char* name = program_invocation_short_name;
    return (name && *name) ? name : "westgard";
}

std::string withSlashes(std::string_view name)
{
    std::string result(name);
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

void ensurePrivateDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception("Cannot create the directory '" + path + "': " + std::strerror(errno));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        throw Exception("Cannot read the directory '" + path + "': " + std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        throw Exception("Refusing the directory '" + path + "': it is a symbolic link");
    if (!S_ISDIR(info.st_mode))
        throw Exception("Cannot create the directory '" + path + "': a file of that name is in the way");
    if (info.st_uid != ::geteuid())
        throw Exception("Refusing the directory '" + path + "': it belongs to another user");
}

} // namespace

std::string LocalStateRoot()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base = (state && state[0] == '/') ? std::string(state) : homeDirectory() + "/.local/state";
    return base + "/" + programName();
}

std::string LocalPath(std::string_view Name)
{
    if (!isDriveName(Name))
        return withSlashes(Name);
    std::string rest = withSlashes(Name.substr(2));
    while (!rest.empty() && rest.front() == '/')
        rest.erase(0, 1);
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(Name[0])));
    return LocalStateRoot() + "/drive_" + drive + (rest.empty() ? "" : "/" + rest);
}

void ForcePrivateDirectories(const std::string& Directory)
{
    const std::string root = LocalStateRoot();
    const bool underRoot = Directory.compare(0, root.size(), root) == 0
        && (Directory.size() == root.size() || Directory[root.size()] == '/');
    for (std::size_t slash = Directory.find('/', 1);; slash = Directory.find('/', slash + 1)) {
        const std::string part = Directory.substr(0, slash);
        if (underRoot && part.size() >= root.size()) {
            ensurePrivateDirectory(part);
        } else {
            // Above our own tree the path is the user's choice: make what is missing, follow links.
            struct stat info {};
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                throw Exception("Cannot create the directory '" + part + "': " + std::strerror(errno));
            if (::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                throw Exception("Cannot create the directory '" + part + "': a file of that name is in the way");
        }
        if (slash == std::string::npos)
            break;
    }
}
