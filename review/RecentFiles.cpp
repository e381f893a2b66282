#include "RecentFiles.h"

#include <QSettings>

namespace {

const QString Key = QStringLiteral("RecentFiles");

QSettings UserSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("westgard"),
                     QStringLiteral("westgard-review"));
}

void Store(const QStringList& Files)
{
    QSettings settings = UserSettings();
    settings.setValue(Key, Files);
    settings.sync();
}

} // namespace

QStringList RecentFiles::Files()
{
    return UserSettings().value(Key).toStringList();
}

void RecentFiles::Add(const QString& Path)
{
    QStringList files = Files();
    files.removeAll(Path);
    files.prepend(Path);
    while (files.size() > Limit)
        files.removeLast();
    Store(files);
}

void RecentFiles::Remove(const QString& Path)
{
    QStringList files = Files();
    if (files.removeAll(Path) > 0)
        Store(files);
}
