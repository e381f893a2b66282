// The files a user opened lately, kept in the user's settings.
#pragma once

#include <QStringList>

// The recent files, newest first, at most Limit of them, stored under
// "RecentFiles" in the settings of westgard-review (on Linux
// $XDG_CONFIG_HOME/westgard/westgard-review.conf).
class RecentFiles {
public:
    static constexpr int Limit = 8;

    static QStringList Files();
    // Puts Path first, dropping an older entry of it and the oldest beyond Limit.
    static void Add(const QString& Path);
    static void Remove(const QString& Path);
};
