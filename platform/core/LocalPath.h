// Where names written for a drive-letter file system live on this one.
//
// "X:\dir\name" becomes <state>/westgard-demo/drive_x/dir/name, where <state>
// is $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute.
// Each user so gets a private tree; nothing lands in a shared world-writable
// directory. The tree's name is fixed, so every program of this platform,
// however its executable is named or reached, sees the same drives, as every
// program sees the same drives on the system these names come from.
//
// Symbolic links in <state> itself (a home on another disk) are resolved, so
// the returned names hold no link above the tree; inside the tree no link is
// accepted (see ForcePrivateDirectories). "." and ".." are resolved by name
// within the drive, and ".." at a drive's root stays there, so no drive name
// leads out of its drive. Other names are used as they stand, with
// backslashes read as separators.
#pragma once

#include <string>
#include <string_view>

// The directory under <state> that holds the drives.
inline constexpr std::string_view LocalTreeName = "westgard-demo";

std::string LocalPath(std::string_view Name);

// The directory LocalPath places drive letters under (the <state>/westgard-demo part).
std::string LocalStateRoot();

// Creates the directories from the state root down to Directory with owner-only
// rights. Throws Exception when a component is a symbolic link, not a directory,
// owned by another user, or cannot be made. Above the state root, missing
// directories are made and links are followed.
void ForcePrivateDirectories(const std::string& Directory);
