#include "TestSupport.h"

#include "BackupRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace quelmark::test {

// An empty result stands for an unreadable file as well as an empty one; fixture() treats both as
// missing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void emptyFolder(const QString &path)
{
    QDir dir(path);
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QFileInfo info(dir.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

QString fixture(const QString &name, const QString &base, const QString &user)
{
    const QByteArray bytes = readBytes(QStringLiteral(QUELMARK_FIXTURES "/") + name);
    if (bytes.isEmpty())
        qFatal("missing fixture %s", qPrintable(name));
    QString text = QString::fromUtf8(bytes);
    // With the default arguments the placeholders are simply removed.
    text.replace(QStringLiteral("{BASE}"), base).replace(QStringLiteral("{USER}"), user);
    return text;
}

QByteArray expectedArticlePage(const QString &content, const QString &title)
{
    // Title and content go in unescaped, joined with + so that a "%1" inside them stays as it is.
    const QString page
        = QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n<head>\r\n"
                         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n<title>")
        + title + QStringLiteral("</title>\r\n</head>\r\n<body>\r\n") + content
        + QStringLiteral("\r\n</body>\r\n</html>");
    return page.toUtf8();
}

void CollectingLog::addLogLine(const QString &line)
{
    {
        std::lock_guard lock(mutex);
        collected.append(line);
    }
    changed.notify_all();
}

// List page progress adds no line and wakes no waiter.
void CollectingLog::listPageRead(int, int) {}

void CollectingLog::runFinished(const RunSummary &summary)
{
    {
        std::lock_guard lock(mutex);
        last = summary;
        ++finished;
        // The final line is added under the same lock as the count, so a waiter that sees the run
        // finished also finds this line.
        collected.append(FinalLogLine(summary));
    }
    changed.notify_all();
}

bool CollectingLog::waitFinished(int lines, int timeoutMs)
{
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping and after each wake-up, so a run already over
    // returns at once. The final line counts too: lines = 3 is met by two log lines and the final
    // one.
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return finished > 0 && collected.size() >= lines; });
}

QStringList CollectingLog::lines() const
{
    std::lock_guard lock(mutex);
    return collected;
}

RunSummary CollectingLog::summary() const
{
    std::lock_guard lock(mutex);
    return last;
}

int CollectingLog::finishedCount() const
{
    std::lock_guard lock(mutex);
    return finished;
}

}  // namespace quelmark::test

namespace quelmark::test {

QString expectedIndexBlock(const QString &userName, const QString &stamp, const QList<ExpectedRow> &rows)
{
    QString block = QStringLiteral("<html>\r\n<head>\r\n"
                                   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n<title>")
        + userName
        + QStringLiteral("的博客</title>\r\n<style type=\"text/css\">\r\nbody{font-size: 12pt;}\r\n"
                         "a{color: #000000;text-decoration : none;font-size: 10pt;}\r\n"
                         "a:hover {color: red;text-decoration : underline;}\r\n</style>\r\n</head>\r\n<body>\r\n<h2>")
        + userName + QStringLiteral("的博客<h4>[备份时间：") + stamp + QStringLiteral("]</h4></h2>\r\n<table>\r\n");
    for (const ExpectedRow &row : rows) {
        // The link is a URL: "%" and "&" in the file name are escaped for the browser.
        QString href = row.fileStem;
        // "%" must go first: "a&b%" becomes "a&b%25", then "a%26b%25". The other order would turn
        // "&" into "%2526".
        href.replace(QStringLiteral("%"), QStringLiteral("%25")).replace(QStringLiteral("&"), QStringLiteral("%26"));
        // One arg() call with three values fills the markers in a single pass; chained calls would
        // take the "%25" in href for a marker.
        block += QStringLiteral("<tr><td><a href=\"%1\" target=_blank>[原网页]</a></td><td><a href=\"html/%2.html\" "
                                "target=_blank>%3</a></td></tr>\r\n")
                     .arg(row.webURL, href, row.title);
    }
    return block + QStringLiteral("</table>\r\n</body>\r\n</html>");
}

QByteArray expectedRequest(const QByteArray &target, quint16 port, const QByteArray &referer)
{
    QByteArray r = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n";
    // The bytes are compared exactly, so the Referer has its fixed place before User-Agent, and an
    // empty one leaves no line.
    if (!referer.isEmpty())
        r += "Referer: " + referer + "\r\n";
    return r + "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
}

}  // namespace quelmark::test
