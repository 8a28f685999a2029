#include "IndexRow.h"

#include "BackupLayout.h"

namespace quelmark {
namespace {

// A mark of the row, as text for writing it and as the UTF-8 bytes the index page holds for
// reading it back (its marks are ASCII but for "[原网页]").
struct Mark {
    explicit Mark(const char16_t *mark) : text(QString::fromUtf16(mark)), bytes(text.toUtf8()) {}
    QString text;
    QByteArray bytes;
};
const Mark rowStart(u"<tr><td><a href=\"");
const Mark webClose(u"\" target=_blank>[原网页]</a></td><td><a href=\"");
const Mark linkClose(u"\" target=_blank>");
const Mark rowClose(u"</a></td></tr>");
const Mark rowEnd(u"</a></td></tr>\r\n");

QString folderPrefix() { return BackupLayout::articleFolderName + QLatin1Char('/'); }

// The name a local link gives between the article folder's prefix and the page's suffix, or none
// when the link has neither. A name with a "/" in it names no page of the folder (no saved page's
// name has one): a row edited by hand to "html/../../x.html" would lead out of the backup.
QString nameInLink(const QString &url)
{
    const QString prefix = folderPrefix();
    const QString suffix = BackupLayout::pageSuffix + linkClose.text;
    if (!url.startsWith(prefix) || !url.endsWith(suffix))
        return {};
    const QString name = url.mid(prefix.size(), url.size() - prefix.size() - suffix.size());
    return name.contains(QLatin1Char('/')) ? QString() : name;
}

}  // namespace

QString IndexRow(const blogLink &link)
{
    return rowStart.text + link.webURL + webClose.text + LocalURL(link.fileStem) + link.title + rowEnd.text;
}

QString LocalURL(const QString &fileStem)
{
    // The link is a URL: a browser decodes "%" escapes in it and would read "&" as the start of
    // an entity, so those two are escaped for it to find the file. Nothing else needs it.
    QString name = fileStem;
    // "%" goes first: "a&b" becomes "a%26b", which the other order would turn into "a%2526b".
    name.replace(QLatin1Char('%'), QStringLiteral("%25")).replace(QLatin1Char('&'), QStringLiteral("%26"));
    return folderPrefix() + name + BackupLayout::pageSuffix + linkClose.text;
}

QString FileStemOfLocalURL(const QString &localURL)
{
    QString name = nameInLink(localURL);
    return name.replace(QStringLiteral("%26"), QStringLiteral("&")).replace(QStringLiteral("%25"), QStringLiteral("%"));
}

bool HoldsIndexRow(QByteArrayView bytes) { return bytes.contains(QByteArrayView("<tr>")); }

qsizetype EndOfLastIndexRow(QByteArrayView bytes)
{
    // The mark includes the line end, so a row that lacks its CR LF does not count as whole.
    const qsizetype last = bytes.lastIndexOf(rowEnd.bytes);
    return last < 0 ? -1 : last + rowEnd.bytes.size();
}

IndexRowReader::IndexRowReader(QByteArrayView bytes) : bytes(bytes) { from = bytes.indexOf(rowStart.bytes); }

bool IndexRowReader::next()
{
    while (!done && from >= 0) {
        const qsizetype rowAt = from;
        const qsizetype at = rowAt + rowStart.bytes.size();
        const qsizetype close = bytes.indexOf(webClose.bytes, at);
        const qsizetype link = close < 0 ? -1 : close + webClose.bytes.size();
        // Searched from past webClose, since webClose itself contains linkClose.
        const qsizetype end = link < 0 ? -1 : bytes.indexOf(linkClose.bytes, link);
        if (end < 0)
            break;
        // Another row start before the link's end means this row was cut. With starts at 0 and 40
        // and the link ending at 150, reading begins again at 40.
        if (const qsizetype later = bytes.lastIndexOf(rowStart.bytes, end); later > rowAt) {
            from = later;
            continue;
        }
        web = at;
        webEnd = close;
        local = link;
        localEnd = end + linkClose.bytes.size();
        // The search goes on from the link's end, not the title's, so a row without its closing
        // tags does not hide the next one.
        from = bytes.indexOf(rowStart.bytes, localEnd);
        return true;
    }
    done = true;
    return false;
}

QString IndexRowReader::webURL() const { return QString::fromUtf8(bytes.sliced(web, webEnd - web)); }

QString IndexRowReader::title() const
{
    const qsizetype close = bytes.indexOf(rowClose.bytes, localEnd);
    return close < 0 ? QString() : QString::fromUtf8(bytes.sliced(localEnd, close - localEnd));
}

QString IndexRowReader::fileStem() const
{
    return FileStemOfLocalURL(QString::fromUtf8(bytes.sliced(local, localEnd - local)));
}

QString IndexRowReader::unescapedFileStem() const
{
    return nameInLink(QString::fromUtf8(bytes.sliced(local, localEnd - local)));
}

}  // namespace quelmark
