#include "EpubPackage.h"

#include "PictureFormat.h"
#include "ServiceHosts.h"
#include "XmlText.h"

#include <QUuid>

namespace quelmark {
namespace {

// A threshold and not a limit: a buffer is handed on after the entry that brings it to this size.
constexpr qsizetype pieceBytes = 64 * 1024;

QByteArray esc(const QString &text)
{
    QByteArray out;
    AppendXmlText(out, text.toUtf8(), true);
    return out;
}

// Relative to the EPUB folder, where the documents that use it lie. It must match the entry name
// RefreshEpub gives the chapter: number 7 is text/c7.xhtml here and EPUB/text/c7.xhtml there.
QByteArray chapterHref(const BookChapter &c) { return "text/c" + QByteArray::number(c.number) + ".xhtml"; }

// A page of the book (the cover, the navigation) up to its body's content: its title, the book's
// style sheet; namespaces, when given, are declared after XHTML's and end with a blank.
QByteArray pageStart(const QString &title, const QByteArray &namespaces = {})
{
    // The style sheet's address has no folder, so a page made with this must lie beside book.css.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
        + namespaces + "xml:lang=\"zh-CN\" lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" + esc(title)
        + "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"book.css\"/>\n</head>\n<body>\n";
}

QString dateText(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-dd")); }

// The groups of the tables of contents: a year (or the undated), its months, their chapters.
struct Month {
    QString label;
    // These point into the list given to grouped, which must stay alive and unchanged while the
    // groups are in use.
    QList<const BookChapter *> chapters;
};
struct Year {
    QString label;
    QList<Month> months;
};

// Goes through the list once and compares each chapter only with the one before, so an unsorted
// list would give the same month twice. Chapters of 2008-12, 2009-12, 2009-12 and one undated give
// 2008 with one month, 2009 with one month of two chapters, and the undated group. A group gets
// its first chapter as soon as it is made, so none is empty.
QList<Year> grouped(const QList<BookChapter> &inOrder)
{
    QList<Year> years;
    int lastYear = -1, lastMonth = -1;
    bool undated = false;
    for (const BookChapter &c : inOrder) {
        if (!c.time.isValid()) {
            // The one month carries the same label as its year, which is how writeGroups
            // recognises this group.
            if (!undated)
                years.append({QStringLiteral("未注明日期"), {{QStringLiteral("未注明日期"), {}}}});
            undated = true;
            years.last().months.last().chapters.append(&c);
            continue;
        }
        const int y = c.time.date().year(), m = c.time.date().month();
        if (y != lastYear)
            years.append({QStringLiteral("%1年").arg(y), {}});
        // The year is compared as well, because December 2008 followed by December 2009 needs a
        // new month.
        if (y != lastYear || m != lastMonth)
            years.last().months.append({QStringLiteral("%1月").arg(m), {}});
        lastYear = y;
        lastMonth = m;
        years.last().months.last().chapters.append(&c);
    }
    return years;
}

// The sink has to empty pending, or the same bytes would be written again with the next piece.
Status flushIfBig(QByteArray &pending, const BookSink &sink)
{
    if (pending.size() < pieceBytes)
        return {};
    return sink(pending);
}

// What a table of contents writes for its entries, nested as the groups are.
struct TocMarkup {
    // Opens a year's or a month's entry, which leads to the group's first chapter.
    std::function<void(const BookChapter &first, const QString &label, bool year)> open;
    std::function<void(const BookChapter &chapter)> chapter;
    QByteArray close;  // closes a year's or a month's entry
};

// Writes the tables' groups into out with markup's entries, giving out to the sink as it grows.
// The undated are one entry of their own, not a year with a month of the same name.
Status writeGroups(const QList<BookChapter> &inOrder, const TocMarkup &markup, QByteArray &out, const BookSink &sink)
{
    for (const Year &year : grouped(inOrder)) {
        // Taking the first month and chapter unchecked relies on grouped making no empty group.
        markup.open(*year.months.first().chapters.first(), year.label, true);
        for (const Month &month : year.months) {
            // A dated year cannot match here, since its label ends in 年 and its months' labels end
            // in 月.
            const bool undated = year.months.size() == 1 && month.label == year.label;
            if (!undated)
                markup.open(*month.chapters.first(), month.label, false);
            for (const BookChapter *c : month.chapters) {
                markup.chapter(*c);
                // The markup's functions must append to this same out, or nothing they write would
                // reach the sink.
                if (Status s = flushIfBig(out, sink); !s)
                    return s;
            }
            if (!undated)
                out += markup.close;
        }
        out += markup.close;
    }
    return {};
}

}  // namespace

QByteArray ContainerXml()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "<rootfiles>\n<rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
           "</rootfiles>\n</container>\n";
}

QByteArray BookStyleSheet()
{
    return "body { margin: 0 5%; line-height: 1.6; }\n"
           "h1 { font-size: 1.4em; margin: 1em 0 0.3em; }\n"
           "p.about { color: #666; font-size: 0.85em; margin: 0 0 1.2em; }\n"
           "div.article img { max-width: 100%; height: auto; }\n"
           "div.cover { text-align: center; margin-top: 30%; }\n"
           "nav ol { list-style-type: none; }\n";
}

QByteArray CoverPage(const BookFacts &facts, const QList<BookChapter> &inOrder)
{
    QDateTime first, last;
    for (const BookChapter &c : inOrder) {
        if (!c.time.isValid())
            continue;
        // With the list in date order, the first dated chapter is the oldest and the last one seen
        // is the newest. If none has a date, the line of dates is left out.
        if (!first.isValid())
            first = c.time;
        last = c.time;
    }
    QByteArray page = pageStart(facts.title) + "<div class=\"cover\">\n<h1>" + esc(facts.title) + "</h1>\n";
    if (first.isValid())
        page += "<p>" + esc(dateText(first) + QStringLiteral(" — ") + dateText(last)) + "</p>\n";
    // Counts the chapters in the book, undated ones included, and not articles that were left out.
    page += "<p>" + esc(QStringLiteral("共 %1 篇文章").arg(inOrder.size())) + "</p>\n";
    page += "<p>" + esc(facts.source) + "</p>\n</div>\n</body>\n</html>\n";
    return page;
}

Status WriteNavigation(const BookFacts &facts, const QList<BookChapter> &inOrder, const BookSink &sink)
{
    QByteArray out = pageStart(facts.title, "xmlns:epub=\"http://www.idpf.org/2007/ops\" ")
        + "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n" + "<li><a href=\"cover.xhtml\">封面</a></li>\n";
    const TocMarkup markup{
        [&](const BookChapter &first, const QString &label, bool) {
            // Opens an item and a list inside it; the markup's close ends both, in the reverse
            // order.
            out += "<li><a href=\"" + chapterHref(first) + "\">" + esc(label) + "</a>\n<ol>\n";
        },
        [&](const BookChapter &c) { out += "<li><a href=\"" + chapterHref(c) + "\">" + esc(c.title) + "</a></li>\n"; },
        "</ol>\n</li>\n"};
    if (Status s = writeGroups(inOrder, markup, out, sink); !s)
        return s;
    out += "</ol>\n</nav>\n</body>\n</html>\n";
    // Sends what is left, however little, since writeGroups hands on only full pieces.
    return sink(out);
}

Status WriteNcx(const BookFacts &facts, const QList<BookChapter> &inOrder, const BookSink &sink)
{
    // The depth of 3 stands for year, month and chapter.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"zh-CN\">\n"
                     "<head>\n<meta name=\"dtb:uid\" content=\""
        + esc(facts.identifier) + "\"/>\n<meta name=\"dtb:depth\" content=\"3\"/>\n"
        + "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n"
        + "</head>\n<docTitle><text>" + esc(facts.title) + "</text></docTitle>\n<navMap>\n"
        + "<navPoint id=\"p0\" playOrder=\"1\"><navLabel><text>封面</text></navLabel>"
        + "<content src=\"cover.xhtml\"/></navPoint>\n";
    // A chapter's place in the reading order; a year or month shares its first chapter's, since
    // points that lead to the same place must have the same order.
    QHash<int, int> order;
    // The cover has place 1, so the chapters start at 2. The key is the chapter's number because
    // that need not follow the date order: numbers 3 and 1 in this list get places 2 and 3.
    for (qsizetype i = 0; i < inOrder.size(); ++i)
        order.insert(inOrder[i].number, int(i) + 2);
    int id = 0;
    // Each point takes the next id, from p1 on, as p0 is the cover's. The tail decides whether the
    // point stays open for nested ones, as a year or month does, or is closed at once, as a
    // chapter is.
    auto point = [&](const BookChapter &target, const QString &label, const char *tail) {
        out += "<navPoint id=\"p" + QByteArray::number(++id) + "\" playOrder=\""
            + QByteArray::number(order.value(target.number)) + "\"><navLabel><text>" + esc(label)
            + "</text></navLabel><content src=\"" + chapterHref(target) + "\"/>" + tail;
    };
    const TocMarkup markup{
        [&](const BookChapter &first, const QString &label, bool year) { point(first, label, year ? "\n" : ""); },
        [&](const BookChapter &c) { point(c, c.title, "</navPoint>\n"); }, "</navPoint>\n"};
    if (Status s = writeGroups(inOrder, markup, out, sink); !s)
        return s;
    out += "</navMap>\n</ncx>\n";
    return sink(out);
}

Status WritePackage(const BookFacts &facts, const QList<BookChapter> &inOrder, const QList<BookPicture> &pictures,
                    const BookSink &sink)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
                     "xml:lang=\"zh-CN\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                     "<dc:identifier id=\"bookid\">"
        + esc(facts.identifier) + "</dc:identifier>\n<dc:title>" + esc(facts.title) + "</dc:title>\n"
        + "<dc:language>zh-CN</dc:language>\n<dc:creator>" + esc(facts.blogName) + "</dc:creator>\n" + "<dc:source>"
        + esc(facts.source) + "</dc:source>\n<meta property=\"dcterms:modified\">"
        + facts.modified.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() + "</meta>\n"
        + "</metadata>\n<manifest>\n"
        + "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
        + "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
        + "<item id=\"cover\" href=\"cover.xhtml\" media-type=\"application/xhtml+xml\"/>\n"
        + "<item id=\"css\" href=\"book.css\" media-type=\"text/css\"/>\n";
    for (const BookChapter &c : inOrder) {
        out += "<item id=\"c" + QByteArray::number(c.number) + "\" href=\"" + chapterHref(c)
            + "\" media-type=\"application/xhtml+xml\"/>\n";
        if (Status s = flushIfBig(out, sink); !s)
            return s;
    }
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        out += "<item id=\"i" + QByteArray::number(i + 1) + "\" href=\"images/" + esc(pictures[i].fileName())
            + "\" media-type=\"" + pictures[i].mediaType + "\"/>\n";
        if (Status s = flushIfBig(out, sink); !s)
            return s;
    }
    out += "</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"cover\"/>\n<itemref idref=\"nav\"/>\n";
    for (const BookChapter &c : inOrder) {
        out += "<itemref idref=\"c" + QByteArray::number(c.number) + "\"/>\n";
        if (Status s = flushIfBig(out, sink); !s)
            return s;
    }
    out += "</spine>\n</package>\n";
    return sink(out);
}

QString BookIdentifier(const QString &userName)
{
    const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    const QString address = serviceBaseAddress.toString() + userName.toLower();
    return QStringLiteral("urn:uuid:") + QUuid::createUuidV5(urlNamespace, address).toString(QUuid::WithoutBraces);
}

// Gives an empty result for whatever is not a JPEG, a GIF or a PNG with its full signature.
QByteArray PictureMediaType(const QByteArray &head)
{
    // The whole eight bytes of a PNG's signature: a reader checks them.
    const QByteArray format = PictureFormatOf(head);
    if (format == "image/jpeg" || format == "image/gif"
        || (format == "image/png" && head.startsWith("\x89PNG\r\n\x1A\n")))
        return format;
    return {};
}

QString BookPicture::fileName() const
{
    return source.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') + PictureFileEnding(mediaType);
}

}  // namespace quelmark
