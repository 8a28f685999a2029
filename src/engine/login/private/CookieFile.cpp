#include "CookieFile.h"

#include "ServiceCookie.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmark {

namespace {

// A cookie file of a heavy browser user is a few megabytes; anything far larger is not one.
constexpr qint64 largestCookieFile = 64 * 1024 * 1024;

QList<QByteArray> fileLines(const QByteArray &bytes)
{
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

bool isFlag(const QByteArray &field, bool &value)
{
    if (field.compare("TRUE", Qt::CaseInsensitive) == 0)
        value = true;
    else if (field.compare("FALSE", Qt::CaseInsensitive) == 0)
        value = false;
    else
        return false;
    return true;
}

// One line of a Netscape file as a cookie; false for a line that is not one (libcurl skips
// such lines too).
bool netscapeCookie(QByteArray line, ServiceCookie &cookie)
{
    if (line.startsWith("#HttpOnly_"))
        line.remove(0, 10);
    QList<QByteArray> fields = line.split('\t');
    if (fields.size() == 6)
        fields.append(QByteArray());  // a cookie without a value
    if (fields.size() != 7)
        return false;
    bool ok = false;
    cookie.domain = fields[0];
    cookie.path = fields[2];
    cookie.expiry = fields[4].toLongLong(&ok);
    cookie.name = fields[5];
    cookie.value = fields[6];
    return ok && cookie.expiry >= 0 && !cookie.domain.isEmpty() && isFlag(fields[1], cookie.includeSubdomains)
        && isFlag(fields[3], cookie.secure);
}

bool isComment(const QByteArray &line) { return line.startsWith('#') && !line.startsWith("#HttpOnly_"); }

// A Netscape file has its cookies on tab-separated lines; a header has none.
bool isNetscapeFile(const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (line.startsWith("# Netscape HTTP Cookie File") || line.startsWith("# HTTP Cookie File"))
            return true;
        if (!isComment(line) && line.contains('\t'))
            return true;
    }
    return false;
}

// The pairs of one Cookie header, for the whole domain; false when a piece is not a cookie.
bool headerCookies(const QList<QByteArray> &lines, QList<ServiceCookie> &cookies)
{
    for (const QByteArray &line : lines) {
        QByteArray header = line.trimmed();
        if (header.isEmpty() || isComment(header))
            continue;
        if (header.size() >= 7 && header.first(7).compare("Cookie:", Qt::CaseInsensitive) == 0)
            header = header.mid(7);
        for (const QByteArray &piece : header.split(';')) {
            const QByteArray pair = piece.trimmed();
            if (pair.isEmpty())
                continue;
            const qsizetype equals = pair.indexOf('=');
            if (equals <= 0)
                return false;
            ServiceCookie cookie;
            cookie.domain = ".sina.com.cn";
            cookie.includeSubdomains = true;
            cookie.name = pair.first(equals).trimmed();
            cookie.value = pair.mid(equals + 1).trimmed();
            if (!IsCookieName(cookie.name) || !IsCookieField(cookie.value))
                return false;
            cookies.append(cookie);
        }
    }
    return !cookies.isEmpty();
}

}  // namespace

Result<ServiceLogin> ParseCookieFile(const QByteArray &bytes, const QString &where, qint64 now)
{
    const QList<QByteArray> lines = fileLines(bytes);
    QList<ServiceCookie> cookies;
    if (isNetscapeFile(lines)) {
        int read = 0;
        int malformed = 0;
        for (const QByteArray &line : lines) {
            ServiceCookie cookie;
            if (line.trimmed().isEmpty() || isComment(line))
                continue;
            if (!netscapeCookie(line, cookie)) {
                ++malformed;
                continue;
            }
            ++read;
            if (IsServiceCookieHost(cookie.domain))
                cookies.append(cookie);
        }
        if (read == 0 && malformed > 0)
            return Failure{
                QStringLiteral("%1 不是 Cookie 文件：没有一行是 Netscape 格式（cookies.txt）的 Cookie").arg(where)};
    } else if (!bytes.trimmed().isEmpty() && !headerCookies(lines, cookies)) {
        return Failure{QStringLiteral("%1 不是 Cookie 文件：既不是 Netscape 格式的 cookies.txt，也不是一行 "
                                      "“Cookie:” 请求头（SUB=…; SUBP=…）")
                           .arg(where)};
    }
    ServiceCookies found;
    for (const ServiceCookie &cookie : cookies)
        KeepServiceCookie(cookie, now, found);
    if (found.lines.isEmpty() && found.expired > 0)
        return Failure{QStringLiteral("%1 里新浪博客的登录已过期：请在浏览器里重新登录 blog.sina.com.cn，再导出 Cookie")
                           .arg(where)};
    if (found.lines.isEmpty())
        return Failure{QStringLiteral("%1 里没有新浪博客的登录信息：请先在浏览器里登录 blog.sina.com.cn，再导出 Cookie")
                           .arg(where)};
    return ServiceLogin{found.lines};
}

Result<LoginRead> ReadCookieFile(const QString &path)
{
    const QString where = QStringLiteral("Cookie 文件 %1").arg(path);
    // Opened without blocking, so that a named pipe in its place cannot hold the program; then
    // only a plain file is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(QStringLiteral("无法读取 %1").arg(where), errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{QStringLiteral("无法读取 %1：它不是一个普通文件").arg(where)};
    }
    if (info.st_size > largestCookieFile) {
        ::close(fd);
        return Failure{QStringLiteral("%1 太大（超过 64 MB），不是 Cookie 文件").arg(where)};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return Failure{QStringLiteral("无法读取 %1（%2）").arg(where, file.errorString())};
    }
    const QByteArray bytes = file.read(largestCookieFile + 1);
    if (file.error() != QFile::NoError)
        return Failure{QStringLiteral("无法读取 %1（%2）").arg(where, file.errorString())};
    file.close();

    Result<ServiceLogin> login = ParseCookieFile(bytes, where, QDateTime::currentSecsSinceEpoch());
    if (!login)
        return Failure{login.error()};
    LoginRead read;
    read.login = login.value();
    if (info.st_mode & (S_IRGRP | S_IROTH))
        read.warnings.append(QStringLiteral("注意：%1 别的用户也能读取（建议 chmod 600）").arg(where));
    return read;
}

}  // namespace quelmark
