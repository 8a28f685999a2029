#include "IndexPage.h"

#include "IndexRow.h"
#include "PlainFile.h"
#include "TrimmedWhere.h"
#include "WriteAll.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelmark {

namespace {

// A long time format without its time zone. The zone is an unquoted "t"; some locales put it in
// brackets ("H:mm:ss (t)", "Bh:mm:ss [t]") or after a comma ("HH:mm:ss, t"), and those go with
// it, so that no empty "()" or stray "," is left. Quoted text ('Klock') is the locale's own.
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    static const QRegularExpression emptyBrackets(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|\\x{FF08}\\s*\\x{FF09}"));
    out.remove(emptyBrackets);
    return TrimmedWhere(out, [](QChar c) { return c.isSpace() || c == QLatin1Char(',') || c == QChar(0xFF0C); });
}

}  // namespace

QString BackupStamp(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Exactly midnight, to the second: the milliseconds do not count.
    const QTime time = when.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    // The locale's long time names the time zone; the stamp never did.
    return date + QLatin1Char(' ')
        + locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString IndexHead(const QString &userName, const QString &stamp)
{
    return QStringLiteral("<html>\r\n"
                          "<head>\r\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                          "<title>")
        + userName
        + QStringLiteral("的博客</title>\r\n"
                         "<style type=\"text/css\">\r\n"
                         "body{font-size: 12pt;}\r\n"
                         "a{color: #000000;text-decoration : none;font-size: 10pt;}\r\n"
                         "a:hover {color: red;text-decoration : underline;}\r\n"
                         "</style>\r\n"
                         "</head>\r\n"
                         "<body>\r\n"
                         "<h2>")
        + userName + QStringLiteral("的博客<h4>[备份时间：") + stamp + QStringLiteral("]</h4></h2>\r\n<table>\r\n");
}

QString IndexRows(const QList<blogLink> &links)
{
    QString rows;
    for (const blogLink &link : links)
        rows += IndexRow(link);
    return rows;
}

QString IndexFoot() { return QStringLiteral("</table>\r\n</body>\r\n</html>"); }

namespace {

// What went wrong with the index page at path, as line (with %1 for the path) says it.
Failure pageFailure(const QString &line, const QString &path, int e) { return SystemFailure(line.arg(path), e); }
Failure cannotRead(const QString &path, int e) { return pageFailure(QStringLiteral("无法读取索引页 %1"), path, e); }
Failure cannotWrite(const QString &path, int e) { return pageFailure(QStringLiteral("无法写入索引页 %1"), path, e); }

bool readAt(int fd, qint64 offset, QByteArray &bytes)
{
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = EIO;  // shorter than it was a moment ago
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

bool writeAt(int fd, qint64 offset, const QByteArray &bytes) { return WriteAll(fd, bytes, offset).ok(); }

// Where a torn last block is cut and whether it then gets its foot; nullopt when the file does
// not end in a torn block of an index page.
struct TornCut {
    qint64 at = 0;
    bool foot = false;
};
std::optional<TornCut> tornCut(const QByteArray &whole, const QByteArray &foot)
{
    static const QByteArray headStart = IndexHead(QStringLiteral("\x01"), {}).toUtf8().split('\x01').first();
    static const QByteArray headEnd = QByteArrayLiteral("]</h4></h2>\r\n<table>\r\n");
    const qsizetype lastFoot = whole.lastIndexOf(foot);
    const qsizetype blockStart = lastFoot < 0 ? 0 : lastFoot + foot.size();
    const QByteArray tail = whole.mid(blockStart);
    if (tail.isEmpty())
        return std::nullopt;
    // A power cut may leave zeros where the last bytes were to be, and a CR or line end may stand
    // after the last foot; neither is anything a reader sees.
    qsizetype shown = tail.size();
    while (shown > 0 && (tail[shown - 1] == '\0' || tail[shown - 1] == '\r' || tail[shown - 1] == '\n'))
        --shown;
    const QByteArray seen = tail.left(shown);
    // A head cut short before its title lists nothing; a foot cut short after a foot closes
    // nothing more.
    if (headStart.startsWith(seen) || foot.startsWith(seen))
        return TornCut{blockStart, false};
    if (!tail.startsWith(headStart))
        return std::nullopt;  // not a block this program wrote: it stays as it is
    const qsizetype rows = whole.indexOf(headEnd, blockStart);
    if (rows < 0)
        return TornCut{blockStart, false};
    const qsizetype rowsStart = rows + headEnd.size();
    const qsizetype rowsEnd = EndOfLastIndexRow(QByteArrayView(whole).sliced(rowsStart));
    return TornCut{rowsStart + qMax<qsizetype>(rowsEnd, 0), true};
}

}  // namespace

IndexPage::~IndexPage()
{
    if (fd >= 0)
        ::close(fd);
}

Status IndexPage::open(const QString &path)
{
    this->path = path;
    QString why;
    fd = OpenPlainFile(path, O_RDWR | O_CREAT, 0644, &why);
    if (fd < 0)
        return Failure{QStringLiteral("无法打开索引页 %1（%2）").arg(path, why)};
    return {};
}

Status IndexPage::closeTornBlock()
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return cannotRead(path, errno);
    const qint64 size = st.st_size;
    const QByteArray foot = IndexFoot().toUtf8();
    QByteArray end(qMin<qint64>(size, foot.size()), Qt::Uninitialized);
    if (!readAt(fd, size - end.size(), end))
        return cannotRead(path, errno);
    if (size == 0 || end == foot)
        return {};
    // Read whole only when it is torn: that is rare, and the cut may lie anywhere in the block.
    QByteArray whole(size, Qt::Uninitialized);
    if (!readAt(fd, 0, whole))
        return cannotRead(path, errno);
    const std::optional<TornCut> cut = tornCut(whole, foot);
    if (!cut)
        return {};
    return replaceTail(cut->at, cut->foot ? foot : QByteArray(), whole.mid(cut->at), size);
}

Status IndexPage::appendBlock(const QString &block) { return appendBlock(block.toUtf8()); }

Status IndexPage::appendBlock(const QByteArray &bytes)
{
    bool given = false;
    return appendBlock([&] { return std::exchange(given, true) ? QByteArray() : bytes; });
}

Status IndexPage::appendBlock(const std::function<QByteArray()> &nextPiece)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return cannotWrite(path, errno);
    // A run's rows made whole before the write would, with the copies their growth leaves behind
    // in the allocator, be the run's peak of memory: they are written a piece at a time.
    qint64 end = st.st_size;
    bool written = true;
    for (QByteArray piece = nextPiece(); written && !piece.isEmpty(); piece = nextPiece()) {
        written = writeAt(fd, end, piece);
        end += piece.size();
    }
    if (written && ::fdatasync(fd) == 0)
        return {};
    const int e = errno;
    // Back as it was: cut to where this began, which frees what the pieces took.
    if (::ftruncate(fd, off_t(st.st_size)) == 0)
        ::fdatasync(fd);
    return cannotWrite(path, e);
}

Status IndexPage::replaceTail(qint64 offset, const QByteArray &bytes, const QByteArray &oldTail, qint64 oldSize)
{
    const qint64 end = offset + bytes.size();
    if (writeAt(fd, offset, bytes) && (end >= oldSize || ::ftruncate(fd, off_t(end)) == 0) && ::fdatasync(fd) == 0)
        return {};
    const int e = errno;
    // Back as it was: cut to where this began (which frees what the write took), the old bytes
    // from there on written again.
    if (::ftruncate(fd, off_t(offset)) == 0 && writeAt(fd, offset, oldTail))
        ::fdatasync(fd);
    return cannotWrite(path, e);
}

}  // namespace quelmark
