#include "LocalPath.h"

#include "SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Path with the links in its longest existing leading part resolved; the part
// that does not exist yet follows as written. Links above our own tree are the
// user's choice (a home on another disk), and SQLite refuses any link in a name
// it opens without following links.
std::string resolvedLeadingPart(const std::string& path)
{
    std::string existing = path;
    std::string rest;
    for (;;) {
        if (char* real = ::realpath(existing.c_str(), nullptr)) {
            std::string result(real);
            std::free(real);
            return result == "/" && !rest.empty() ? rest : result + rest;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return path; // what is wrong shows when the directories are made
        const auto slash = existing.rfind('/');
        if (slash == std::string::npos || existing == "/")
            return path;
        rest = existing.substr(slash) + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
}

// The components of a name below a drive's root with "." and ".." resolved by
// name; ".." at the root stays at the root, as on a drive-letter system.
std::string withinDrive(const std::string& rest)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string part = rest.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    return result;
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
    const std::string base = (state && state[0] == '/') ? std::string(state) : homeDirectory() + "/.local/state";
    return resolvedLeadingPart(base) + "/" + std::string(LocalTreeName);
}

std::string LocalPath(std::string_view Name)
{
    if (!isDriveName(Name))
        return withSlashes(Name);
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(Name[0])));
    return LocalStateRoot() + "/drive_" + drive + withinDrive(withSlashes(Name.substr(2)));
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
