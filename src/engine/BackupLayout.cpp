#include "BackupLayout.h"

#include "ProfileFile.h"

#include <QDir>
#include <QRegularExpression>

#include <climits>

namespace quelmark {
namespace {

// What the program itself keeps in the backup folder, beside the users' folders: a user's folder
// must never take one of these paths. config.ini is replaced through a temporary file beside it,
// named as QSaveFile names it ("config.ini." and six letters), and is changed under
// config.ini.lock (which QLockFile breaks, when stale, under config.ini.lock.rmlock). Any other
// name that merely starts with "config.ini" is a user's like any other.
bool isProgramFile(const QString &name)
{
    static const QStringList own
        = {QStringLiteral("config.ini"), QStringLiteral("config.ini.lock"), QStringLiteral("config.ini.lock.rmlock"),
           QStringLiteral("idhttp.txt"), QStringLiteral("quelmark"),        QStringLiteral("quelmark-cli")};
    static const QRegularExpression temporary(QStringLiteral("^config\\.ini\\.[a-z]{6}$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return own.contains(name, Qt::CaseInsensitive) || temporary.match(name).hasMatch();
}

// config.ini matches user names without regard to case, so a folder does too: a name that
// differs from one backed up before only in case goes on in that one's folder.
QString existingFolderName(const QString &root, const QString &folder)
{
    const QDir dir(root);
    if (dir.exists(folder))
        return folder;
    const QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &candidate : folders) {
        if (candidate.compare(folder, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    return folder;
}

}  // namespace

QString TrimUserName(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

Result<BackupLayout> LayoutFor(const QString &root, const QString &userName)
{
    QString folder = userName;
    folder.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    for (QChar c : folder) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return Failure{QStringLiteral("用户名含有控制字符，无法用作文件夹名。")};
    }
    if (folder == QLatin1String(".") || folder == QLatin1String(".."))
        return Failure{QStringLiteral("用户名“%1”不能用作文件夹名。").arg(userName)};
    // The index page adds ".html" to the name.
    if ((folder + BackupLayout::pageSuffix).toUtf8().size() > NAME_MAX)
        return Failure{QStringLiteral("用户名太长，无法用作文件夹名。")};
    if (isProgramFile(folder))
        return Failure{QStringLiteral("用户名“%1”与程序自己的文件同名，不能用作文件夹名。").arg(userName)};
    return BackupLayout{root, userName, existingFolderName(root, folder)};
}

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
