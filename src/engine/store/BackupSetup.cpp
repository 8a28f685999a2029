/*
 * Makes a user's folders one level at a time, and keeps the stop address as the lastURL value
 * under the user name in config.ini. PrepareImageFolder relies on the user's folder being there
 * already.
 */
#include "BackupSetup.h"

#include "ProfileFile.h"

#include <QDir>
#include <QStringList>

namespace quelmark {

namespace {

Status makeFolder(const QString &path)
{
    QDir dir;
    // mkdir fails on a folder that exists, so that is tested first; it makes no missing parents
    // either.
    if (dir.exists(path) || dir.mkdir(path))
        return {};
    return Failure{QStringLiteral("无法创建文件夹 %1").arg(QDir::toNativeSeparators(path))};
}

}  // namespace

Status PrepareFolders(const BackupLayout &layout)
{
    if (Status made = makeFolder(layout.userFolder()); !made) {
        static_cast<void>(makeFolder(layout.articleFolder()));  // as it always was: both are tried
        return made;
    }
    return makeFolder(layout.articleFolder());
}

std::optional<QString> ReadStopAddress(const BackupLayout &layout)
{
    QString stop = ReadProfileString(layout.stateFile(), layout.userName, QStringLiteral("lastURL"));
    // An empty value counts as no stop address.
    if (stop.isEmpty())
        return std::nullopt;
    return stop;
}

Status StoreStopAddress(const BackupLayout &layout, const QString &address)
{
    return WriteProfileString(layout.stateFile(), layout.userName, QStringLiteral("lastURL"), address);
}

Status PrepareImageFolder(const BackupLayout &layout) { return makeFolder(layout.imageFolder()); }

}  // namespace quelmark
