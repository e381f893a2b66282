// Where names written for a drive-letter file system live on this one.
//
// "X:\dir\name" becomes <state>/<program>/drive_x/dir/name, where <state> is
// $XDG_STATE_HOME, or ~/.local/state when that is unset or not absolute, and
// <program> is the running program's name. Each user so gets a private tree;
// nothing lands in a shared world-writable directory. Other names are used as
// they stand, with backslashes read as separators.
#pragma once

#include <string>
#include <string_view>

std::string LocalPath(std::string_view Name);

// The directory LocalPath places drive letters under (the <state>/<program> part).
std::string LocalStateRoot();

// Creates the directories from the state root down to Directory with owner-only
// rights. Throws Exception when a component is a symbolic link, not a directory,
// owned by another user, or cannot be made.
void ForcePrivateDirectories(const std::string& Directory);
