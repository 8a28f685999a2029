#include "Article.h"

#include "TextSearch.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quelmark {
namespace {

const QString titleMarker = QStringLiteral("<title>");
const QString headStart = QStringLiteral("<div id=\"articlebody\" class=\"artical\"");
const QString headEnd = QStringLiteral("<div class=\"turnBoxzz\">");
const QString bodyStart = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">");
const QString bodyEnd = QStringLiteral("<div class=\"shareUp\">");
// Later pages write the body's class with other spacing or a second class name; the id and the
// beginning of the class stay.
const QString laterBodyStart = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"articalContent");

// Where the body starts: at the exact marker, or failing that at a later form of it.
qsizetype findBodyStart(QStringView text)
{
    const qsizetype exact = Find(bodyStart, text);
    return exact > 0 ? exact : Find(laterBodyStart, text);
}

// Where the article's markers stand: in the page from just after "<title>" to its end (counted
// as "length less the position" that slice would lose the page's last character, and with it a
// share block standing right at the end), as 1-based positions, 0 when absent.
struct Markers {
    bool titleFound;
    QStringView text;
    qsizetype headStartAt, headEndAt, bodyStartAt, bodyEndAt;

    bool complete() const
    {
        return titleFound && headStartAt > 0 && headEndAt > headStartAt && bodyStartAt > 0
            && bodyEndAt > bodyStartAt;
    }
};

Markers findMarkers(QStringView page)
{
    const qsizetype t = Find(titleMarker, page);
    const QStringView text = Slice(page, t + 7, page.size());
    return {t > 0, text, Find(headStart, text), Find(headEnd, text), findBodyStart(text), Find(bodyEnd, text)};
}

// Longest file name a file system takes, in bytes.
constexpr qsizetype maxFileNameBytes = 255;

} // namespace

QString GetContent(QStringView page, QString &title, bool *complete)
{
    const Markers m = findMarkers(page);
    if (complete)
        *complete = m.complete();
    const qsizetype u = Find(u"_", m.text);
    title = Slice(m.text, 1, u - 1).toString();
    QString content;
    const QStringView head = Slice(m.text, m.headStartAt, m.headEndAt - m.headStartAt);
    const QStringView body = Slice(m.text, m.bodyStartAt, m.bodyEndAt - m.bodyStartAt);
    content.reserve(head.size() + 6 + body.size());
    content.append(head).append(QStringLiteral("</div>")).append(body);
    return content;
}

bool HoldsArticleMarkers(QStringView page)
{
    return findMarkers(page).complete();
}

void ReplaceContent(QString &content, const QString &placeholder)
{
    content.replace(QStringLiteral("src=\"") + placeholder + QStringLiteral("\" real_src"),
                    QStringLiteral("src"));

    // Later pages: the placeholder written protocol-relative, blanks around "=", attribute names
    // in capitals. Whatever the exact form above left is rewritten the same way.
    // The expression is made once per thread and placeholder, not once per article.
    thread_local QString madeFor;
    thread_local QRegularExpression lazy;
    if (lazy.pattern().isEmpty() || madeFor != placeholder) {
        QString relative = placeholder;
        if (relative.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
            relative = relative.mid(5);
        lazy = QRegularExpression(QStringLiteral(R"(\bsrc\s*=\s*"(?:http:)?%1" real_src\s*=\s*)")
                                      .arg(QRegularExpression::escape(relative)),
                                  QRegularExpression::CaseInsensitiveOption);
        madeFor = placeholder;
    }
    if (content.contains(lazy))
        content.replace(lazy, QStringLiteral("src="));

    // A saved page is opened from disk, where a protocol-relative image address finds nothing.
    static const QRegularExpression relativeImage(QStringLiteral(R"((<img\b[^>]*?\bsrc\s*=\s*["']?)//)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (content.contains(relativeImage))
        content.replace(relativeImage, QStringLiteral("\\1http://"));
}

QString NumberedTitle(qint32 number, const QString &title)
{
    QString numbered = QString::number(number) + QLatin1Char(' ') + title;
    numbered.remove(QStringLiteral("&nbsp;"));
    return numbered;
}

QString CleanTitle(const QString &title)
{
    QString t = title;
    t.remove(QLatin1Char('*'));
    t.remove(QLatin1Char('/'));
    t.remove(QLatin1Char('\\'));
    t.remove(QLatin1Char(':'));
    t.remove(QLatin1Char('?'));
    t.remove(QLatin1Char('"'));
    t.replace(QLatin1Char('<'), QLatin1Char('('));
    t.replace(QLatin1Char('>'), QLatin1Char(')'));
    t.remove(QLatin1Char('|'));
    t.replace(QLatin1Char('#'), QStringLiteral("Sharp"));
    return t;
}

QString ArticleFileStem(const QString &numberedTitle)
{
    QString stem = CleanTitle(numberedTitle);
    // The one character no file name can hold.
    stem.replace(QChar(u'\0'), QLatin1Char('_'));
    const qsizetype budget = maxFileNameBytes - 5;  // ".html"
    if (stem.toUtf8().size() <= budget)
        return stem;
    qsizetype bytes = 0, cut = 0;
    while (cut < stem.size()) {
        const bool pair = stem[cut].isHighSurrogate() && cut + 1 < stem.size()
            && stem[cut + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype width = stem.mid(cut, units).toUtf8().size();
        if (bytes + width > budget)
            break;
        bytes += width;
        cut += units;
    }
    return stem.left(cut);
}

QString LocalURL(const QString &fileStem)
{
    return QStringLiteral("html/") + fileStem + QStringLiteral(".html\" target=_blank>");
}

QByteArray ArticlePage(const QString &content, const QString &title)
{
    QString page;
    page.reserve(content.size() + title.size() + 320);
    page += QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
        "<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
        "<title>");
    page += title;
    page += QStringLiteral("</title>\r\n</head>\r\n<body>\r\n");
    page += content;
    page += QStringLiteral("\r\n</body>\r\n</html>");
    return page.toUtf8();
}

namespace {

// Moves from onto to unless to exists; false with errno set otherwise.
bool moveIntoPlaceUnlessExists(const QByteArray &from, const QByteArray &to)
{
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 1 /* RENAME_NOREPLACE */) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    // A file system without the atomic form: link where it can, else check and rename.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (::access(to.constData(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

namespace {

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Writes all of bytes to fd and makes them durable; false with errno set otherwise.
bool writeDurably(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        written += n;
    }
    // On disk before it gets its name, so that a crash never leaves a named but empty page.
    return ::fdatasync(fd) == 0;
}

} // namespace

SaveResult SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                       const QString &title)
{
    SaveResult result;
    const QString path = folder + QLatin1Char('/') + fileStem + QStringLiteral(".html");
    if (QFileInfo::exists(path)) {
        result.outcome = SaveResult::AlreadyThere;
        return result;
    }
    const QByteArray finalPath = QFile::encodeName(path);
    if (finalPath.contains('\0')) {
        result.error = QStringLiteral("文件名含有空字符");
        return result;
    }
    const QByteArray bytes = ArticlePage(content, title);
    auto alreadyThere = [&] {
        result.outcome = SaveResult::AlreadyThere;
        return result;
    };
    auto failed = [&](int e) {
        result.error = errnoText(e);
        return result;
    };

    // The page is written into a file without a name, which then gets its name only if no file
    // has it: one change to the folder, and no half-written page ever has the final name.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (!writeDurably(fd, bytes)) {
            const int e = errno;
            ::close(fd);
            return failed(e);
        }
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const int linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, finalPath.constData(), AT_SYMLINK_FOLLOW);
        const int e = errno;
        ::close(fd);
        if (linked == 0) {
            result.outcome = SaveResult::Written;
            return result;
        }
        return e == EEXIST ? alreadyThere() : failed(e);
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return failed(errno);

    // A file system without unnamed files: a hidden file beside, moved into place.
    static std::atomic<quint64> partCounter{0};
    const QByteArray partPath = QFile::encodeName(folder + QStringLiteral("/.") + QString::number(::getpid())
                                                  + QLatin1Char('-') + QString::number(++partCounter)
                                                  + QStringLiteral(".part"));
    const int part = ::open(partPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (part < 0)
        return failed(errno);
    const bool durable = writeDurably(part, bytes);
    const int writeErrno = errno;
    if (::close(part) != 0 || !durable) {
        ::unlink(partPath.constData());
        return failed(durable ? errno : writeErrno);
    }
    if (!moveIntoPlaceUnlessExists(partPath, finalPath)) {
        const int e = errno;
        ::unlink(partPath.constData());
        return e == EEXIST ? alreadyThere() : failed(e);
    }
    result.outcome = SaveResult::Written;
    return result;
}

} // namespace quelmark
