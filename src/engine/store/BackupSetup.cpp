#include "BackupSetup.h"

#include "ProfileFile.h"

#include <QDir>
#include <QStringList>

namespace quelmark {

void PrepareFolders(const BackupLayout &layout)
{
    QDir dir;
    if (!dir.exists(layout.userFolder()))
        dir.mkdir(layout.userFolder());
    if (!dir.exists(layout.articleFolder()))
        dir.mkdir(layout.articleFolder());
}

QString ReadStopAddress(const BackupLayout &layout)
{
    return ReadProfileString(layout.stateFile(), layout.userName, QStringLiteral("lastURL"));
}

Status StoreStopAddress(const BackupLayout &layout, const QString &address)
{
    return WriteProfileString(layout.stateFile(), layout.userName, QStringLiteral("lastURL"), address);
}

void PrepareImageFolder(const BackupLayout &layout)
{
    QDir dir;
    if (!dir.exists(layout.imageFolder()))
        dir.mkdir(layout.imageFolder());
}

}  // namespace quelmark
