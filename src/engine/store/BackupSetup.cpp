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

bool ReadImagesChoice(const BackupLayout &layout)
{
    const QString value = ReadProfileString(layout.stateFile(), layout.userName, QStringLiteral("images")).trimmed();
    static const QStringList yes
        = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on")};
    return yes.contains(value, Qt::CaseInsensitive);
}

Status StoreImagesChoice(const BackupLayout &layout, bool images)
{
    return WriteProfileString(layout.stateFile(), layout.userName, QStringLiteral("images"),
                              images ? QStringLiteral("1") : QStringLiteral("0"));
}

void PrepareImageFolder(const BackupLayout &layout)
{
    QDir dir;
    if (!dir.exists(layout.imageFolder()))
        dir.mkdir(layout.imageFolder());
}

}  // namespace quelmark
