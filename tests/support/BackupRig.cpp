#include "BackupRig.h"

#include "ArticlePage.h"
#include "ArticleText.h"
#include "BackupRun.h"
#include "ProfileFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace quelmark::test {

QDateTime BackupRig::clock() { return QDateTime(QDate(2026, 12, 20), QTime(21, 30, 5)); }
QLocale BackupRig::locale() { return QLocale(QLocale::Chinese, QLocale::China); }

BackupRig::BackupRig(SyntheticBlog::Options options, const std::optional<Identity> &tls)
    : blog(std::move(options))
    , server(
          [this](const Request &r) {
              if (movedToHttps && !r.tls)
                  return Reply::redirect(301, server.secureOrigin().toLatin1() + r.target);
              Reply reply = blog.handle(r, r.tls && !pagesNameHttp ? server.secureOrigin() : origin());
              if (tamper)
                  tamper(r, reply);
              return reply;
          },
          tls)
{
}

ServiceSettings BackupRig::service() const
{
    ServiceSettings s = serviceAt(origin());
    s.limits.caFile = caFile;
    for (const QByteArray &host : hosts) {
        if (!standardPorts) {
            s.limits.resolve.append(host + ':' + QByteArray::number(server.port()) + ":127.0.0.1");
            continue;
        }
        for (const char *standard : {":80:", ":443:"})
            s.limits.connectTo.append(host + standard + "127.0.0.1:" + QByteArray::number(server.port()));
    }
    return s;
}

QString BackupRig::origin() const
{
    if (hosts.isEmpty())
        return server.origin();
    if (standardPorts)
        return QStringLiteral("http://") + QString::fromLatin1(hosts.first());
    return QStringLiteral("http://%1:%2").arg(QString::fromLatin1(hosts.first())).arg(server.port());
}

ServiceSettings BackupRig::serviceAt(const QString &origin)
{
    ServiceSettings s;
    s.baseAddress = origin + QLatin1Char('/');
    s.limits.connectTimeout = std::chrono::milliseconds(2000);
    s.limits.stallTimeout = std::chrono::seconds(1);
    return s;
}

QStringList runBackup(const QString &root, const QString &user, const ServiceSettings &service, RunOptions options)
{
    auto log = std::make_shared<CollectingLog>();
    {
        // The block ends the test's own hold on the run before the wait, which needs only the log.
        const auto run = PrepareRun(root, user, service, log, {&BackupRig::clock, BackupRig::locale()});
        if (!run)
            return {run.error()};
        if (!options.onRunner)
            BeiFen(*run);
        else if (!StartBackup(*run))
            return {QStringLiteral("(no runner thread)")};
    }
    // Every worker adds one line, the run its last; the count is known once the run has ended.
    bool finished = log->waitFinished(0, options.timeoutMs);
    // Two waits, each with the full timeout: the first for the end of the run, the second for its
    // lines, so ten articles started mean eleven lines. options.lines raises that count where a
    // test expects more. If the first wait fails, the second is skipped.
    finished
        = finished && log->waitFinished(std::max(log->summary().articlesStarted + 1, options.lines), options.timeoutMs);
    if (options.summary)
        *options.summary = log->summary();
    QStringList lines = log->lines();
    if (!finished)
        lines.append(notFinished);
    return lines;
}

QStringList BackupRig::backup(const QString &user, RunOptions options)
{
    return runBackup(root.path(), user, service(), options);
}

QString BackupRig::userFolder(const QString &folder) const { return root.filePath(folder); }

QByteArray BackupRig::index(const QString &folder) const
{
    return readBytes(userFolder(folder) + QLatin1Char('/') + folder + QStringLiteral(".html"));
}

QString BackupRig::stop(const QString &user) const
{
    return ReadProfileString(root.filePath(QStringLiteral("config.ini")), user, QStringLiteral("lastURL"),
                             QStringLiteral("(none)"));
}

void BackupRig::setStop(const QString &user, const QString &address) const
{
    QVERIFY(
        WriteProfileString(root.filePath(QStringLiteral("config.ini")), user, QStringLiteral("lastURL"), address).ok());
    // As a run that reached it leaves it: its walk read the whole list today.
    QVERIFY(WriteProfileString(root.filePath(QStringLiteral("config.ini")), user, QStringLiteral("listChecked"),
                               clock().date().toString(Qt::ISODate))
                .ok());
}

QStringList BackupRig::articleFiles(const QString &folder) const
{
    // Hidden files count, so a leftover whose name starts with a dot shows up.
    return QDir(userFolder(folder) + QStringLiteral("/html")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

int BackupRig::requestsTo(const QString &prefix) const
{
    int n = 0;
    for (const Request &r : server.requests())
        n += QString::fromLatin1(r.target).startsWith(prefix);
    return n;
}

QList<ExpectedRow> BackupRig::rows(int newest, int oldest) const
{
    QList<ExpectedRow> out;
    // Newest first, numbered from 1: rows(12, 10) gives article 12 the number 1, article 11 the
    // number 2 and article 10 the number 3. With newest below oldest the list is empty.
    for (int k = newest, n = 1; k >= oldest; --k, ++n)
        out.append(row(k, n));
    return out;
}

ExpectedRow BackupRig::row(int k, int n) const
{
    return {blog.articleAddress(k, origin()), blog.fileStem(n, k),
            SyntheticBlog::numberedTitle(n, blog.articleTitle(k))};
}

QString BackupRig::audit(const QString &folder, const QSet<int> &missing) const
{
    QHash<QString, int> articleOf;
    // An article listed under its http and its https address is listed twice.
    for (int k = 0; k < blog.articleCount(); ++k) {
        articleOf.insert(blog.articleAddress(k, origin()), k);
        articleOf.insert(blog.articleAddress(k, server.secureOrigin()), k);
    }
    static const QRegularExpression row(
        QStringLiteral("<tr><td><a href=\"([^\"]*)\" target=_blank>\\[原网页\\]</a></td><td><a href=\"([^\"]*)\" "
                       "target=_blank>(.*?)</a></td></tr>\r\n"));
    QHash<int, int> rowsOf;
    QSet<QString> linked;
    const QString index = QString::fromUtf8(this->index(folder));
    for (auto m = row.globalMatch(index); m.hasNext();) {
        const QRegularExpressionMatch r = m.next();
        const auto k = articleOf.constFind(r.captured(1));
        if (k == articleOf.constEnd())
            return QStringLiteral("a row for an unknown address: ") + r.captured(1);
        ++rowsOf[*k];
        const QString page
            = QUrl::fromLocalFile(userFolder(folder) + QLatin1Char('/')).resolved(QUrl(r.captured(2))).toLocalFile();
        // A page saved from the author's private list says so in its head, after its title.
        const QByteArray plain = expectedArticlePage(blog.articleContent(*k, origin()), r.captured(3));
        const QByteArray marked = QByteArray(plain).replace(
            "</title>\r\n</head>", "</title>\r\n<meta name=\"quelmark-list\" content=\"private\" />\r\n</head>");
        const QByteArray saved = readBytes(page);
        if (saved != plain && !(blog.wasEverPrivate(*k) && saved == marked))
            return QStringLiteral("the row of article %1 opens %2, which is not its page").arg(*k).arg(page);
        linked.insert(QFileInfo(page).fileName());
    }
    for (int k = 0; k < blog.articleCount(); ++k) {
        const int rows = rowsOf.value(k);
        if (rows > 1 || (rows == 0 && blog.isPublished(k) && !missing.contains(k)))
            return QStringLiteral("article %1 is listed %2 times").arg(k).arg(rows);
    }
    for (const QString &file : articleFiles(folder)) {
        if (!linked.contains(file))
            return QStringLiteral("a page no row links to: ") + file;
    }
    return {};
}

bool BackupRig::pagesAreExact(const QList<ExpectedRow> &expected, int newest, const QString &folder) const
{
    // Row i is checked against article newest - i, so the rows must run downwards without a gap,
    // as rows() gives them. Files beyond the expected ones are not noticed.
    for (int i = 0; i < expected.size(); ++i) {
        const QString path
            = userFolder(folder) + QStringLiteral("/html/") + expected[i].fileStem + QStringLiteral(".html");
        if (readBytes(path) != expectedArticlePage(blog.articleContent(newest - i, origin()), expected[i].title)) {
            qWarning("not as expected: %s", qPrintable(path));
            return false;
        }
    }
    return true;
}

}  // namespace quelmark::test
