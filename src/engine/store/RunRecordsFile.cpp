#include "RunRecordsFile.h"

#include "ArticlePage.h"
#include "IndexRow.h"
#include "PlainFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quelmark {
namespace {

// A field of a record line: tabs, line breaks and backslashes written as escapes.
QByteArray escaped(const QString &field)
{
    QByteArray out;
    for (const char c : field.toUtf8()) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return QString::fromUtf8(out);
}

// Whether the article page at path carries title: its head holds it, as every saved page's does.
bool holdsTitle(const QString &path, const QString &title)
{
    const QByteArray head = ArticlePageHead(title);
    PlainFile page(path);
    return page.open(QIODevice::ReadOnly) && page.read(head.size()) == head;
}

// The records cannot be read: listing none, a run would forget them, and the pages they name.
Failure cannotRead(const QFile &records)
{
    return Failure{QStringLiteral("无法读取已保存文章的记录 %1（%2）").arg(records.fileName(), records.errorString())};
}

}  // namespace

Status WriteRunRecord(const BackupLayout &layout, const blogLink &link)
{
    // Each record begins on a line of its own: a record cut short by a full disk or the file-size
    // limit has no line end, and the next one, once there is room, must not be glued onto it
    // (the reader passes over the empty line this leaves between whole records). The page is
    // named by its index row's local link, as every version wrote it: a version before this one,
    // run after a killed run of this one, still lists what it saved (a line of other fields it
    // would pass over, and fetch the articles again under new names).
    const QByteArray line = '\n' + QByteArray::number(link.id) + '\t' + escaped(link.webURL) + '\t'
        + escaped(LocalURL(link.fileStem)) + '\t' + escaped(link.title) + '\n';
    const QString path = layout.runRecordsFile();
    const auto failed
        = [&](int error) { return SystemFailure(QStringLiteral("无法记下已保存的文章 %1").arg(path), error); };
    // One write in append mode: lines of workers writing at once never mix.
    QString why;
    const int fd = OpenPlainFile(path, O_WRONLY | O_CREAT | O_APPEND, 0644, &why);
    if (fd < 0)
        return Failure{QStringLiteral("无法记下已保存的文章 %1（%2）").arg(path, why)};
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    int writeError = errno;
    // Cut short, the write says no more; one byte past it gives the system's reason ("File too
    // large" under the file-size limit, not a full disk).
    if (written >= 0 && written != ssize_t(line.size()))
        writeError = ::write(fd, "\n", 1) < 0 ? errno : ENOSPC;
    ::close(fd);
    if (written != ssize_t(line.size()))
        return failed(writeError);
    return {};
}

Result<QList<blogLink>> UnfinishedRunRecords(const BackupLayout &layout)
{
    QList<blogLink> links;
    QHash<QString, qsizetype> seen;  // address -> its place in links
    // Only a plain file is opened: a named pipe (or a device) there would hold the run at its start.
    PlainFile records(layout.runRecordsFile());
    if (!records.open(QIODevice::ReadOnly)) {
        if (!records.missing())
            return cannotRead(records);
        return links;  // the last run finished (or none ever ran)
    }
    // Line by line: the records of a long run killed late are many, and only the articles whose
    // pages are there are kept.
    while (!records.atEnd()) {
        QByteArray line = records.readLine();
        if (records.error() != QFileDevice::NoError)
            return cannotRead(records);  // not at the end, and no further
        if (!line.endsWith('\n'))
            continue;  // the last line of a run killed while writing it
        line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 4)
            continue;
        const blogLink link = SavedArticleRecord(fields[0].toInt(), unescaped(fields[3]), unescaped(fields[1]),
                                                 FileStemOfLocalURL(unescaped(fields[2])));
        const QString page = layout.articleFolder() + QLatin1Char('/') + link.fileName();
        // A record is written before its page takes its name: the page may not be there, or the
        // name may have gone to another page; only a page that carries the record's title is it.
        if (!holdsTitle(page, link.title))
            continue;
        // The last record of an article names the page it took (an earlier one, a name that another
        // worker took first).
        if (const auto at = seen.constFind(link.webURL); at != seen.constEnd())
            links[*at] = link;
        else {
            seen.insert(link.webURL, links.size());
            links.append(link);
        }
    }
    // Listed by number, as every block's rows are.
    std::stable_sort(links.begin(), links.end(), [](const blogLink &l, const blogLink &r) { return l.id < r.id; });
    return links;
}

Status ClearRunRecords(const BackupLayout &layout)
{
    QFile records(layout.runRecordsFile());
    if (records.exists() && !records.remove())
        return Failure{QStringLiteral("无法删除 %1（%2）").arg(records.fileName(), records.errorString())};
    return {};
}

}  // namespace quelmark
