#include "IndexRow.h"

#include "BackupLayout.h"

namespace quelmark {
namespace {

// The row's marks are ASCII but for "[原网页]": the bytes are UTF-8, as the index page is.
const QString rowStart = QStringLiteral("<tr><td><a href=\"");
const QString webClose = QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"");
const QString linkClose = QStringLiteral("\" target=_blank>");
const QString rowClose = QStringLiteral("</a></td></tr>");
const QString lineEnd = QStringLiteral("\r\n");

const QByteArray rowStartBytes = rowStart.toUtf8();
const QByteArray webCloseBytes = webClose.toUtf8();
const QByteArray linkCloseBytes = linkClose.toUtf8();
const QByteArray rowCloseBytes = rowClose.toUtf8();
const QByteArray rowEndBytes = (rowClose + lineEnd).toUtf8();

QString folderPrefix() { return BackupLayout::articleFolderName + QLatin1Char('/'); }

}  // namespace

QString IndexRow(const blogLink &link)
{
    return rowStart + link.webURL + webClose + link.localURL + link.title + rowClose + lineEnd;
}

QString LocalURL(const QString &fileStem)
{
    // The link is a URL: a browser decodes "%" escapes in it and would read "&" as the start of
    // an entity, so those two are escaped for it to find the file. Nothing else needs it.
    QString name = fileStem;
    name.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('&'), QStringLiteral("%26"));
    return folderPrefix() + name + BackupLayout::pageSuffix + linkClose;
}

QString FileStemOfLocalURL(const QString &localURL)
{
    const QString prefix = folderPrefix();
    const QString suffix = BackupLayout::pageSuffix + linkClose;
    if (!localURL.startsWith(prefix) || !localURL.endsWith(suffix))
        return {};
    QString name = localURL.mid(prefix.size(), localURL.size() - prefix.size() - suffix.size());
    return name.replace(QStringLiteral("%26"), QStringLiteral("&")).replace(QStringLiteral("%25"), QStringLiteral("%"));
}

bool HoldsIndexRow(QByteArrayView bytes) { return bytes.contains(QByteArrayView("<tr>")); }

qsizetype EndOfLastIndexRow(QByteArrayView bytes)
{
    const qsizetype last = bytes.lastIndexOf(rowEndBytes);
    return last < 0 ? -1 : last + rowEndBytes.size();
}

IndexRowReader::IndexRowReader(QByteArrayView bytes) : bytes(bytes) { from = bytes.indexOf(rowStartBytes); }

bool IndexRowReader::next()
{
    while (!done && from >= 0) {
        const qsizetype rowAt = from;
        const qsizetype at = rowAt + rowStartBytes.size();
        const qsizetype close = bytes.indexOf(webCloseBytes, at);
        const qsizetype link = close < 0 ? -1 : close + webCloseBytes.size();
        const qsizetype end = link < 0 ? -1 : bytes.indexOf(linkCloseBytes, link);
        if (end < 0)
            break;
        if (const qsizetype later = bytes.lastIndexOf(rowStartBytes, end); later > rowAt) {
            from = later;
            continue;
        }
        web = at;
        webEnd = close;
        local = link;
        localEnd = end + linkCloseBytes.size();
        from = bytes.indexOf(rowStartBytes, localEnd);
        return true;
    }
    done = true;
    return false;
}

QString IndexRowReader::webURL() const { return QString::fromUtf8(bytes.sliced(web, webEnd - web)); }

QString IndexRowReader::localURL() const { return QString::fromUtf8(bytes.sliced(local, localEnd - local)); }

QString IndexRowReader::title() const
{
    const qsizetype close = bytes.indexOf(rowCloseBytes, localEnd);
    return close < 0 ? QString() : QString::fromUtf8(bytes.sliced(localEnd, close - localEnd));
}

QString IndexRowReader::fileName() const
{
    const QString url = localURL();
    if (!url.startsWith(folderPrefix()) || !url.endsWith(BackupLayout::pageSuffix + linkClose))
        return {};
    return FileStemOfLocalURL(url) + BackupLayout::pageSuffix;
}

QString IndexRowReader::unescapedFileName() const
{
    const QString url = localURL();
    const QString prefix = folderPrefix();
    if (!url.startsWith(prefix))
        return {};
    return url.mid(prefix.size(), url.size() - prefix.size() - linkClose.size());
}

}  // namespace quelmark
