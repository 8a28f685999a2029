#include "BackupLayout.h"

#include "ProfileFile.h"

#include <QDir>

namespace quelmark {
namespace {

// The longest name most file systems accept, in bytes; the index page adds ".html" to it.
constexpr qsizetype maxFileNameBytes = 255;

} // namespace

QString TrimUserName(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() <= 0x20)
        ++b;
    while (e > b && text[e - 1].unicode() <= 0x20)
        --e;
    return text.mid(b, e - b);
}

LayoutOrError LayoutFor(const QString &root, const QString &userName)
{
    LayoutOrError out;
    QString folder = userName;
    folder.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    for (QChar c : folder) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            out.error = QStringLiteral("用户名含有控制字符，无法用作文件夹名。");
            return out;
        }
    }
    if (folder == QLatin1String(".") || folder == QLatin1String("..")) {
        out.error = QStringLiteral("用户名“%1”不能用作文件夹名。").arg(userName);
        return out;
    }
    if ((folder + QStringLiteral(".html")).toUtf8().size() > maxFileNameBytes) {
        out.error = QStringLiteral("用户名太长，无法用作文件夹名。");
        return out;
    }
    out.layout = BackupLayout{root, userName, folder};
    return out;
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

void StoreStopAddress(const BackupLayout &layout, const QString &address)
{
    WriteProfileString(layout.stateFile(), layout.userName, QStringLiteral("lastURL"), address);
}

} // namespace quelmark
