#include "BackupLayout.h"

#include "PercentEncoding.h"
#include "ServiceHosts.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <climits>
#include <optional>

namespace quelmark {
namespace {

// What the program itself keeps in the backup folder, beside the users' folders: a user's folder
// must never take one of these paths. config.ini is replaced through a temporary file beside it,
// named "config.ini." and six letters (ReplaceFileWhole), and is changed under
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

// "host" or "host:port" of an address, lower case: how a pasted address's host is matched.
QString authorityOf(const QUrl &url)
{
    const QString host = url.host().toLower();
    return url.port() < 0 ? host : host + QLatin1Char(':') + QString::number(url.port());
}

// A character no blog address holds as it stands: white space (a name never has one; a space
// in the box is a slip), controls, what a browser's address bar would show encoded, and ":",
// which only a mistyped scheme ("http:/...") puts there.
bool outsideAnyName(QChar c)
{
    return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"\":<>\\^`{|}").contains(c);
}

// A character that shows nothing or changes how the text around it reads: C1 controls, the
// bidirectional marks and other format characters, private use and unassigned code points. A
// folder named with one would look like another blog's.
bool invisible(char32_t c) { return !QChar::isPrint(c) && !QChar::isSpace(c); }

// "." or ".." as a piece of the name, typed or percent-encoded: the service's server would take
// "/../x" for "/x", another blog than the one the folder and config.ini would be named after.
bool hasDotPiece(const QString &name)
{
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(name.toUtf8()));
    for (const QString &piece : decoded.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return true;
    }
    return false;
}

// A blog's own address names "<name>" or "u/<number>"; anything deeper is one of its pages.
bool isBlogPath(const QString &path)
{
    const QStringList pieces = path.split(QLatin1Char('/'));
    return pieces.size() == 1
        || (pieces.size() == 2 && pieces[0].compare(QLatin1String("u"), Qt::CaseInsensitive) == 0);
}

// A program in a CMake build folder (one of its folders holds CMakeCache.txt): "rm -rf build"
// would take backups kept beside it along.
bool insideBuildFolder(const QString &canonicalFolder)
{
    for (QDir dir(canonicalFolder); !canonicalFolder.isEmpty();) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("CMakeCache.txt"))))
            return true;
        if (!dir.cdUp())
            return false;
    }
    return false;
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

namespace {

// A typed text as the path it names: a blog's address without its scheme, host, query and
// fragment and the slashes around what is left, or the text itself when it is no address.
struct TypedPath {
    QString path;
    bool isAddress = false;  // the text was an address of the service's
};
Result<TypedPath> typedPath(const QString &typed, const QString &baseAddress)
{
    const QUrl base(baseAddress);
    TypedPath named{typed};
    QString &rest = named.path;
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("//")}) {
        if (rest.startsWith(scheme, Qt::CaseInsensitive)) {
            rest = rest.mid(scheme.size());
            named.isAddress = true;
            break;
        }
    }
    // The host is what comes before the first "/", "?" or "#"; a text without a scheme is an
    // address only when that is one of the service's hosts (a name may hold a dot).
    qsizetype hostEnd = 0;
    while (hostEnd < rest.size() && !QStringView(u"/?#").contains(rest[hostEnd]))
        ++hostEnd;
    const QString host = rest.left(hostEnd).toLower();
    // Host and port as typed: "blog.sina.com.cn:80/name" is no address of the blog.
    const QStringList serviceHosts = {serviceBlogHost.toString(), authorityOf(base)};
    if (serviceHosts.contains(host)) {
        named.isAddress = true;
        rest = rest.mid(hostEnd);
        // A base address with a path of its own (a mirror's folder) is left out too.
        const QString basePath = base.path();
        if (authorityOf(base) == host && basePath.size() > 1 && rest.startsWith(basePath))
            rest = rest.mid(basePath.size() - 1);
    } else if (named.isAddress) {
        return Failure{QStringLiteral("“%1”不是新浪博客的地址，请输入博客的用户名或它的博客地址。").arg(typed)};
    }
    for (const QChar tail : {QLatin1Char('?'), QLatin1Char('#')}) {
        if (const qsizetype at = rest.indexOf(tail); at >= 0)
            rest.truncate(at);
    }
    while (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    while (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    return named;
}

// Why the path named (from typed) is no blog's name, when it is none.
std::optional<QString> notABlogName(const TypedPath &named, const QString &typed)
{
    const QString &rest = named.path;
    // "u/" without the blog's number is the start of an address, not the blog "u".
    if (rest.isEmpty() || (rest.compare(QLatin1String("u"), Qt::CaseInsensitive) == 0 && rest.size() < typed.size()))
        return QStringLiteral("“%1”中没有用户名：请输入博客地址中 blog.sina.com.cn/ 后面的部分。").arg(typed);
    // Named by its number alone: shown as it is, the character would garble the line itself.
    for (const char32_t c : rest.toUcs4()) {
        if (c >= 0x80 && invisible(c))
            return QStringLiteral("用户名中有看不见的字符 U+%1，博客的用户名里不会有它，没有备份。")
                .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    for (QChar c : rest) {
        if (outsideAnyName(c)) {
            const QString what = c.isSpace() ? QStringLiteral("空格") : QStringLiteral("“%1”").arg(c);
            return QStringLiteral("用户名“%1”中有%2，博客的用户名里不会有它，没有备份。")
                .arg(named.isAddress ? rest : typed, what);
        }
    }
    // Escapes that decode to no text (a character cut short, "%E4%B8") name no blog.
    const QByteArray decoded = QByteArray::fromPercentEncoding(StrayPercentsEncoded(rest.toUtf8()));
    if (!QByteArrayView(decoded).isValidUtf8())
        return QStringLiteral("用户名“%1”中的百分号编码拼不成文字，博客的用户名里不会有它，没有备份。")
            .arg(named.isAddress ? rest : typed);
    // Nor do escapes of characters no name shows ("%00", "%0A", "%7F").
    for (const char32_t c : QString::fromUtf8(decoded).toUcs4()) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || invisible(c))
            return QStringLiteral("用户名“%1”中的百分号编码是看不见的字符 U+%2，博客的用户名里不会有它，没有备份。")
                .arg(named.isAddress ? rest : typed,
                     QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    if (hasDotPiece(rest))
        return QStringLiteral("用户名“%1”中有“.”或“..”这样的一节，博客的用户名里不会有它，没有备份。").arg(rest);
    if (named.isAddress && !isBlogPath(rest))
        return QStringLiteral(
                   "“%1”是博客里的一页，不是博客的首页地址：请输入首页的地址（blog.sina.com.cn/用户名）或用户名。")
            .arg(typed);
    if (!isBlogPath(rest))
        return QStringLiteral("用户名“%1”中有“/”：博客的用户名是一个词，或 u/ 加上博客的号码。").arg(rest);
    return std::nullopt;
}

}  // namespace

Result<QString> UserNameFromText(const QString &text, const QString &baseAddress)
{
    const QString typed = TrimUserName(text);
    if (typed.isEmpty())
        return Failure{QStringLiteral("用户名是空的：请输入博客地址中 blog.sina.com.cn/ 后面的部分。")};
    const Result<TypedPath> named = typedPath(typed, baseAddress);
    if (!named)
        return Failure{named.error()};
    if (const std::optional<QString> fault = notABlogName(*named, typed))
        return Failure{*fault};
    // As a browser's address bar copies it and a request sends it: a name typed either way is
    // one blog, with one folder and one section of config.ini. A "%" that begins no escape is
    // sent as one ("%25"): as typed, the request's address would not be well-formed.
    return PercentEncodedOutsideAscii(QString::fromUtf8(StrayPercentsEncoded(named->path.toUtf8())));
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

QString DefaultBackupRoot(const QString &programFolder)
{
    const QFileInfo folder(programFolder);
    const QString path = folder.canonicalFilePath();
    const bool systemFolder = path.startsWith(QLatin1String("/usr/")) || path.startsWith(QLatin1String("/opt/"));
    if (folder.isWritable() && !systemFolder && !insideBuildFolder(path))
        return programFolder;
    const QString data
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quelmark");
    QDir().mkpath(data);
    return data;
}

}  // namespace quelmark
