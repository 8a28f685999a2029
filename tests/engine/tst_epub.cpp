#include "BackupRig.h"
#include "BlogChoices.h"
#include "BookSources.h"
#include "EpubBook.h"
#include "MemoryBudget.h"
#include "ProfileFile.h"
#include "SavedArticles.h"
#include "XhtmlChapter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unzip.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// One entry of a zip file as a reader's unzip sees it.
struct Entry {
    QString name;
    bool stored = false;
    QByteArray bytes;
};

QList<Entry> readZip(const QString &path)
{
    QList<Entry> entries;
    unzFile zip = unzOpen(QFile::encodeName(path).constData());
    if (zip == nullptr)
        return entries;
    for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
        unz_file_info info;
        char name[512];
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry e{QString::fromUtf8(name), info.compression_method == 0, {}};
        e.bytes.resize(qsizetype(info.uncompressed_size));
        unzOpenCurrentFile(zip);
        const int got = unzReadCurrentFile(zip, e.bytes.data(), unsigned(e.bytes.size()));
        unzCloseCurrentFile(zip);
        if (got != e.bytes.size())
            e.bytes = "(unreadable)";
        entries.append(e);
    }
    unzClose(zip);
    return entries;
}

// What one XHTML or XML document of the book holds, read by an XML parser: whether it is
// well-formed, its element names, and every attribute as "element@name=value".
struct Document {
    QString error;
    QStringList elements;
    QStringList attributes;
    QStringList ids;
    QString h1, about;  // a chapter's title and the line under it
    QStringList texts;  // the text of every <a>, in order, with its href: "text -> href"
};

Document readDocument(const QByteArray &bytes)
{
    Document d;
    QXmlStreamReader xml(bytes);
    QString inside, linkText, linkHref;
    bool inLink = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            d.elements.append(name);
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                d.attributes.append(name + u'@' + a.qualifiedName().toString() + u'=' + a.value().toString());
                if (a.name() == u"id"_s)
                    d.ids.append(a.value().toString());
            }
            if (name == u"h1"_s && d.h1.isEmpty())
                inside = u"h1"_s;
            if (name == u"p"_s && xml.attributes().value(u"class"_s) == u"about"_s)
                inside = u"about"_s;
            if (name == u"a"_s) {
                inLink = true;
                linkText.clear();
                linkHref = xml.attributes().value(u"href"_s).toString();
            }
        } else if (xml.isCharacters()) {
            if (inside == u"h1"_s)
                d.h1 += xml.text();
            else if (inside == u"about"_s)
                d.about += xml.text();
            if (inLink)
                linkText += xml.text();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"h1"_s || xml.name() == u"p"_s)
                inside.clear();
            if (xml.name() == u"a"_s) {
                d.texts.append(linkText + u" -> "_s + linkHref);
                inLink = false;
            }
        }
    }
    if (xml.hasError())
        d.error = xml.errorString();
    return d;
}

QString entryText(const QList<Entry> &entries, const QString &name)
{
    for (const Entry &e : entries) {
        if (e.name == name)
            return QString::fromUtf8(e.bytes);
    }
    return {};
}

bool hasEntry(const QList<Entry> &entries, const QString &name)
{
    return std::any_of(entries.cbegin(), entries.cend(), [&](const Entry &e) { return e.name == name; });
}

// The chapters' files in reading order, from the package document's spine.
QStringList spineChapters(const QString &opf)
{
    QStringList files;
    static const QRegularExpression itemref(u"<itemref idref=\"(c\\d+)\"/>"_s);
    for (const QRegularExpressionMatch &m : itemref.globalMatch(opf))
        files.append(u"EPUB/text/"_s + m.captured(1) + u".xhtml"_s);
    return files;
}

// The path an href of a document in folder leads to in the zip, without its fragment.
QString resolved(const QString &folder, const QString &href)
{
    return QDir::cleanPath(folder + u'/' + href.section(u'#', 0, 0));
}

void turnOnEpub(const BackupRig &rig)
{
    const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
    QVERIFY(layout.ok());
    QVERIFY(StoreBlogChoice(*layout, Choice::Epub, true).ok());
}

QString bookOf(const BackupRig &rig) { return rig.userFolder() + u"/testblog.epub"_s; }

// A file's access and modification times, to be put back as a copy that keeps times does.
struct Times {
    timespec times[2] = {};
};
Times timesOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {{st.st_atim, st.st_mtim}};
}
bool putTimesBack(const QString &path, const Times &t)
{
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t.times, 0) == 0;
}

// A saved page whose article holds body, as the service's pages do.
QByteArray savedPage(const QByteArray &body)
{
    return "<html><body><div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">" + body + "</div></body></html>";
}

// The article's part of a chapter, without the chapter's own markup around it.
QByteArray articlePart(const QByteArray &xhtml)
{
    const QByteArray start = "<div class=\"article\">\n";
    const qsizetype from = xhtml.indexOf(start) + start.size();
    return xhtml.mid(from, xhtml.lastIndexOf("\n</div>") - from);
}

// The article's part of the chapter that a saved page with this body gives.
QByteArray chapterBody(const QByteArray &body)
{
    const QByteArray page = savedPage(body);
    ChapterTargets targets;
    targets.baseAddress = u"http://127.0.0.1:8080/mirror/"_s;
    targets.chapterOf = [](const QString &href) {
        return href.startsWith(u"http://blog.sina.com.cn/s/blog_abc.html"_s)
                || href.startsWith(u"http://127.0.0.1:8080/mirror/s/blog_abc.html"_s)
            ? u"c7.xhtml"_s
            : QString();
    };
    targets.pictureOf = [](const QString &src) { return src == u"../images/in.jpg"_s ? src : QString(); };
    return articlePart(MakeChapter(page, u"t"_s, targets, u"../book.css"_s).xhtml);
}

}  // namespace

// The blog as one e-book, read back from the zip the way a reader opens it.
class TestEpub : public QObject {
    Q_OBJECT
private slots:
    void book_data()
    {
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<bool>("readerMarkup");
        QTest::addColumn<int>("articles");
        QTest::addColumn<bool>("localLinks");
        QTest::newRow("plain pages") << false << false << 12 << false;
        QTest::newRow("hostile markup") << false << true << 20 << false;
        QTest::newRow("hostile markup, links kept local") << false << true << 20 << true;
        QTest::newRow("pictures") << true << false << 6 << false;
        QTest::newRow("pictures and hostile markup") << true << true << 10 << false;
    }
    void book()
    {
        QFETCH(bool, pictures);
        QFETCH(bool, readerMarkup);
        QFETCH(int, articles);
        QFETCH(bool, localLinks);
        BackupRig rig({.pageSize = 5, .pictures = pictures, .readerMarkup = readerMarkup});
        rig.blog.publish(articles);
        rig.blog.retitle(articles - 1, u"100% <i>真</i> & 假 #1<script>var x;</script>"_s);
        turnOnEpub(rig);
        if (localLinks)
            QVERIFY(WriteProfileString(rig.root.filePath(u"config.ini"_s), "testblog", "localLinks", "1").ok());
        if (pictures)
            QVERIFY(WriteProfileString(rig.root.filePath(u"config.ini"_s), "testblog", "images", "1").ok());
        const QStringList log = rig.backup();
        QVERIFY2(log.filter(u"电子书"_s).isEmpty(), qPrintable(log.join(u'\n')));

        // The mimetype entry first and stored, its text where a reader looks for it.
        QFile file(bookOf(rig));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray header = file.read(10);
        QCOMPARE(header.first(4), QByteArray("PK\x03\x04", 4));
        QCOMPARE(header.sliced(8), QByteArray("\x00\x00", 2));  // stored
        file.seek(26);
        const QByteArray lengths = file.read(4);
        QCOMPARE(lengths, QByteArray("\x08\x00\x00\x00", 4));  // name of 8 bytes, no extra field
        QCOMPARE(file.read(28), QByteArray("mimetypeapplication/epub+zip"));
        const QList<Entry> entries = readZip(bookOf(rig));
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.first().name, u"mimetype"_s);
        QVERIFY(entries.first().stored);

        const QString opf = entryText(entries, u"EPUB/package.opf"_s);
        const QStringList spine = spineChapters(opf);
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QCOMPARE(spine.size(), SavedArticles(*layout).size());
        QCOMPARE(spine.size(), articles);

        // Every article once, oldest first by its own date, the undated last in index order.
        auto shownTitle = [&](int k) {
            return QString(rig.blog.articleTitle(k))
                .replace(u"&nbsp;"_s, u" "_s)
                .remove(QRegularExpression(u"</?[bi]>|<script>.*</script>"_s));
        };
        QHash<QString, int> articleOf;
        QList<QPair<int, int>> dated;  // (day of the year, article), as the index lists them
        QList<int> undated;
        for (int k = articles - 1; k >= 0; --k) {  // the index lists a run's articles newest first
            articleOf.insert(shownTitle(k), k);
            if (readerMarkup && k % 9 == 8)
                undated.append(k);
            else
                dated.append({readerMarkup ? (k % 12) * 100 + k % 28 : k % 28, k});
        }
        std::stable_sort(dated.begin(), dated.end(), [](auto &a, auto &b) { return a.first < b.first; });
        QStringList expected;
        for (const auto &d : dated)
            expected.append(shownTitle(d.second));
        for (const int k : undated)
            expected.append(shownTitle(k));

        QStringList titles;
        QHash<int, QString> chapterOf;
        QSet<QString> referencedPictures;
        for (const QString &chapter : spine) {
            const Document d = readDocument(entryText(entries, chapter).toUtf8());
            QVERIFY2(d.error.isEmpty(), qPrintable(chapter + u": "_s + d.error));
            titles.append(d.h1);
            chapterOf.insert(articleOf.value(d.h1, -1), chapter.section(u'/', -1));
            if (readerMarkup)
                QVERIFY2(d.about.endsWith(u"分类：杂谈　标签：踏青、R&D"_s), qPrintable(d.about));
            // Nothing a reader would run, nothing from the web, ids once each.
            for (const QString &element : {u"script"_s, u"iframe"_s, u"form"_s, u"input"_s, u"style"_s})
                QVERIFY2(!d.elements.contains(element), qPrintable(chapter + u" has "_s + element));
            for (const QString &a : d.attributes) {
                const QString name = a.section(u'@', 1).section(u'=', 0, 0);
                QVERIFY2(!name.startsWith(u"on"_s) && name != u"style"_s && name != u"real_src"_s
                             && name != u"target"_s,
                         qPrintable(chapter + u": "_s + a));
                if (name == u"class"_s)
                    QVERIFY2(a == u"p@class=about"_s || a == u"div@class=article"_s, qPrintable(a));
                QVERIFY2(!a.contains(u"javascript:"_s, Qt::CaseInsensitive), qPrintable(a));
                if (a.contains(u"@src="_s)) {
                    const QString src = a.section(u"@src="_s, 1);
                    QVERIFY2(!src.contains(u':'), qPrintable(chapter + u": remote "_s + src));
                    QVERIFY2(hasEntry(entries, resolved(u"EPUB/text"_s, src)), qPrintable(src));
                    QVERIFY2(opf.contains(u"href=\"images/"_s + src.section(u'/', -1) + u'"'), qPrintable(src));
                    referencedPictures.insert(resolved(u"EPUB/text"_s, src));
                }
            }
            QCOMPARE(QSet<QString>(d.ids.cbegin(), d.ids.cend()).size(), d.ids.size());
            // Links inside the book lead to an entry, and to an id it has.
            for (const QString &link : d.texts) {
                const QString href = link.section(u" -> "_s, 1);
                if (href.isEmpty() || href.contains(u':'))
                    continue;
                const QString target = href.startsWith(u'#') ? chapter : resolved(u"EPUB/text"_s, href);
                QVERIFY2(hasEntry(entries, target), qPrintable(chapter + u": "_s + link));
                if (href.contains(u'#'))
                    QVERIFY2(readDocument(entryText(entries, target).toUtf8()).ids.contains(href.section(u'#', 1)),
                             qPrintable(link));
            }
        }
        QCOMPARE(titles, expected);

        if (readerMarkup) {
            for (const QString &chapter : spine) {
                const Document d = readDocument(entryText(entries, chapter).toUtf8());
                const int k = articleOf.value(d.h1);
                QVERIFY2(d.texts.contains(u"回到顶部 -> #top"_s), qPrintable(d.texts.join(u'\n')));
                QVERIFY(d.texts.contains(u"外链 -> http://example.invalid/x?a=1&b=2"_s));
                if (!pictures)  // a picture not on disk: its text, linked to where it is on the web
                    QVERIFY(d.texts.contains(u"[图片：不在的图] -> %1/pics/gone%2.jpg"_s.arg(rig.origin()).arg(k)));
                QVERIFY(d.texts.filter(u"分享"_s).isEmpty() && d.texts.filter(u"转载"_s).isEmpty());
                QVERIFY(d.texts.filter(u"脚本链接"_s).isEmpty());  // not a link any more, its words kept:
                // Links between articles lead to their chapters (a place in one, to its start).
                if (k > 0) {
                    QVERIFY2(d.texts.contains(u"上一篇 -> "_s + chapterOf.value(k - 1)),
                             qPrintable(d.texts.join(u'\n')));
                    QVERIFY(d.texts.contains(u"上一篇的评论 -> "_s + chapterOf.value(k - 1)));
                }
                const QString text = entryText(entries, chapter);
                QVERIFY2(text.contains(u"<p>大写\u00a0标签 <b>没有闭合</b></p>"_s), qPrintable(text));
                QVERIFY(text.contains(u"<ul><li>列表里的字</li><li>一</li><li><p>段落</p></li></ul>"_s));
                QVERIFY(text.contains(u"<span><span>行内的块</span></span>"_s));
                QVERIFY(text.contains(u"<span>无处</span>"_s));  // a place the page does not have
                QVERIFY2(text.contains(u"<span>脚本链接</span>"_s), qPrintable(text));
                QVERIFY(text.contains(u"<td colspan=\"2\">格子</td>"_s));
                QVERIFY(text.contains(u"<p>坏的标识</p><p id=\"dup\">一</p><p>二</p>"_s));
            }
        }

        // Every picture in the zip is one a chapter shows; those on disk as JPEG, PNG or GIF are in.
        QStringList inZip;
        for (const Entry &e : entries) {
            if (e.name.startsWith(u"EPUB/images/"_s))
                inZip.append(e.name);
        }
        QCOMPARE(QSet<QString>(inZip.cbegin(), inZip.cend()), referencedPictures);
        // lazy, direct, rel, ent, album (and gone) of each, and article 2's big one; the WebP and
        // the BMP as their text
        if (pictures)
            QCOMPARE(inZip.size(), articles * (readerMarkup ? 6 : 5) + 1);
    }

    // A backup made from another base address (a mirror's, this test server's) names that base
    // wherever it names the blog on the web: the book's source, the forwarding page of an article
    // not yet saved, and the chapter's link to it.
    void baseAddressNamedForTheBlog()
    {
        BackupRig rig({.pageSize = 5, .links = true});
        rig.blog.publish(2);
        turnOnEpub(rig);
        QVERIFY(WriteProfileString(rig.root.filePath(u"config.ini"_s), "testblog", "localLinks", "1").ok());
        const QStringList log = rig.backup();
        QVERIFY2(log.contains(u"备份完成！"_s), qPrintable(log.join(u'\n')));
        const QString origin = rig.origin();
        const QString unsaved = rig.blog.articleId(2);  // the newest article links it before it is out

        QCOMPARE(
            readBytes(rig.userFolder() + u"/links/"_s + unsaved + u".html"_s),
            QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>%1/s/%2.html</title>\n"
                           "<noscript><meta http-equiv=\"refresh\" content=\"0; url=%1/s/%2.html\"></noscript>\n"
                           "</head>\n<body>\n<p>这篇文章不在备份中，请看原网页：<a id=\"to\" href=\"%1/s/%2.html\">"
                           "%1/s/%2.html</a></p>\n"
                           "<script>location.replace(document.getElementById(\"to\").href + location.hash);</script>\n"
                           "</body>\n</html>\n")
                .arg(origin, unsaved)
                .toUtf8());

        const QList<Entry> entries = readZip(bookOf(rig));
        const QString opf = entryText(entries, u"EPUB/package.opf"_s);
        QVERIFY2(opf.contains(u"<dc:source>"_s + origin + u"/testblog</dc:source>"_s), qPrintable(opf));
        QString chapters;
        for (const QString &chapter : spineChapters(opf))
            chapters += entryText(entries, chapter);
        QVERIFY2(chapters.contains(u"<a href=\"%1/s/%2.html#comments\">较新的一篇</a>"_s.arg(origin, unsaved)),
                 qPrintable(chapters));
        // Written as the service's address in the page, and still the blog's article: under the base.
        QVERIFY(chapters.contains(u"<a href=\"%1/s/blog_4b6b8ac201000001.html\">别的博客</a>"_s.arg(origin)));
    }

    // One saved page's body as its chapter writes it, byte for byte.
    void chapterMarkup_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("chapter");
        QTest::newRow("upper case, unclosed, entities, bare values")
            << u"<P CLASS=x>a&nbsp;b<P>c &amp; d &lt;e&gt;<BR>f"_s
            << u"<p>a\u00a0b</p><p>c &amp; d &lt;e&gt;<br/>f</p>"_s;
        QTest::newRow("script, style, handlers, frames, forms")
            << u"<p onclick=\"x()\" style=\"color:red\">t</p><script>alert(1)</script><style>p{}</style>"
               "<iframe src=\"http://a.invalid/\"></iframe><form><input name=q>f</form><object>o</object>"_s
            << u"<p>t</p>"_s;
        QTest::newRow("the service's buttons and javascript: links")
            << u"<div class=\"shareUp\">分享</div><a class=\"SG_aBtn SG_aBtnB\" href=\"#\">转载</a>"
               "<span class=turnBoxzz>x</span><a href=\"javascript:void(0)\">js</a>k"_s
            << u"<span>js</span>k"_s;
        // Words an author linked to a script, the button that opens a long article and what a
        // reader without scripts is shown are the article's words: kept, without the link.
        QTest::newRow("words of script links and of noscript")
            << u"<p><a href=\"javascript:void(0)\">作者链接的字</a></p><a href=\" JavaScript:;\" "
               u"onclick=\"x()\">展开全文</a>"
               "<noscript><p>没有脚本时的字</p></noscript><a href=\"java&#x09;script:alert(1)\">t</a>"_s
            << u"<p><span>作者链接的字</span></p><span>展开全文</span><p>没有脚本时的字</p><span>t</span>"_s;
        // A link inside a link ends the first, as in a browser.
        QTest::newRow("blocks inside inline elements, links inside links")
            << u"<span><div>d</div><p>p</p></span><a href=\"http://a.invalid/\"><a href=\"http://b.invalid/\">i</a></a>"_s
            << u"<span><span>d</span><span>p</span></span><a href=\"http://a.invalid/\"></a><a href=\"http://b.invalid/\">i</a>"_s;
        QTest::newRow("items outside their list or table")
            << u"<li>l</li><td>c</td><ul>t<p>q</p></ul><table><tr>r<td colspan=2 width=50%>x</td></tr></table>"_s
            << u"<div>l</div><div>c</div><ul><li>t</li><li><p>q</p></li></ul>"
               "<table><tr><td>r</td><td colspan=\"2\">x</td></tr></table>"_s;
        QTest::newRow("ids valid and once, places linked when they are there")
            << u"<a name=top></a><p id=1x>a</p><p id=d>b</p><p id=d>c</p><a href=#top>t</a><a href=#none>n</a>"_s
            << u"<span id=\"top\"></span><p>a</p><p id=\"d\">b</p><p>c</p><a href=\"#top\">t</a><span>n</span>"_s;
        QTest::newRow("pictures: in the book, on the web, gone")
            << u"<img src=\"../images/in.jpg\" width=500 height=\"50%\" real_src=x alt=\"a\"><img "
               u"src=\"http://p.invalid/w.jpg\">"
               "<img src=\"../images/gone.png\" alt=\"g\"><a href=\"http://a.invalid/\"><img src=\"http://p.invalid/x.jpg\" alt=\"x\"></a>"_s
            << u"<img src=\"../images/in.jpg\" alt=\"a\" width=\"500\"/><a href=\"http://p.invalid/w.jpg\">[图片]</a>"
               "<span>[图片：g]</span><a href=\"http://a.invalid/\"><span>[图片：x]</span></a>"_s;
        QTest::newRow("links: to an article of the book, elsewhere, nowhere")
            << u"<a href=\"http://blog.sina.com.cn/s/blog_abc.html#c\" target=_blank>A</a><a href=\"http://w.invalid/a "
               u"b?q=1&r=%\">W</a>"
               "<a href=\"other.html\">O</a><a href=\"ftp://f.invalid/x\">F</a>"_s
            << u"<a href=\"c7.xhtml\">A</a><a href=\"http://w.invalid/a%20b?q=1&amp;r=%25\">W</a><span>O</span>"
               "<a href=\"ftp://f.invalid/x\">F</a>"_s;
        // Kept local, a link names its article by the forwarding page: the chapter, or the article
        // on the web under the base address the run knows.
        QTest::newRow("links kept local: to an article of the book, to one it does not hold")
            << u"<a href=\"../links/blog_abc.html#c\">A</a><a href=\"../links/blog_zz9.html#x\">Z</a>"_s
            << u"<a href=\"c7.xhtml\">A</a><a href=\"http://127.0.0.1:8080/mirror/s/blog_zz9.html#x\">Z</a>"_s;
        QTest::newRow("characters XML forbids") << u"<p>a\u0001b\u0085c\uFFFEd</p>"_s << u"<p>abcd</p>"_s;
        // HTML's empty elements that libxml2 takes to hold what follows them (a Flash player).
        QTest::newRow("text after an embed, a source, a track")
            << u"<p>a<embed src=\"http://e.invalid/f.swf\">b</p><video><source src=v.mp4>v</video>"
               "<p>c<track src=t.vtt>d<param name=n>e</p>"_s
            << u"<p>ab</p><p>cde</p>"_s;
        // Deeper than 200 levels from the page's root, the rest stands at that depth, every word kept.
        const QString flat = u"<div>"_s.repeated(197);
        const QString closed = u"</div>"_s.repeated(197);
        QTest::newRow("300 levels, and after them") << u"<div>"_s.repeated(300) + u"deep"_s + u"</div>"_s.repeated(300)
                + u"<p>after</p>"_s << flat + u"<div></div>"_s.repeated(103) + u"deep"_s + closed + u"<p>after</p>"_s;
        QTest::newRow("100,000 unclosed divs") << u"<div>"_s.repeated(100000) + u"deep"_s
                                               << flat + u"<div></div>"_s.repeated(100000 - 197) + u"deep"_s + closed;
        QTest::newRow("tables 200 deep")  // a table, a row, a cell, each a level: 66 tables nested
            << u"<table><tr><td>"_s.repeated(200) + u"deep"_s + u"</td></tr></table>"_s.repeated(200) + u"end"_s
            << u"<table><tr><td>"_s.repeated(65) + u"<table><tr><td></td>"_s
                + u"<td><table></table></td><td><div></div></td><td></td>"_s.repeated(134)
                + u"<td>deep</td></tr></table>"_s + u"</td></tr></table>"_s.repeated(65) + u"end"_s;
    }
    void chapterMarkup()
    {
        QFETCH(QString, body);
        QTEST(QString::fromUtf8(chapterBody(body.toUtf8())), "chapter");
    }

    // A saved page's bytes, as they may be on disk, and the chapter bytes they give: always UTF-8.
    void chapterBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("chapter");
        QTest::newRow("bytes that are no UTF-8")
            << QByteArray("<p>a\xff\xfe b \xed\xa0\x80 c \xf4\x90\x80\x80 d \xc0\xaf e \xe4\xb8\xad\xe4\xb8</p>")
            << QByteArray("<p>a\xef\xbf\xbd\xef\xbf\xbd b  c  d \xef\xbf\xbd\xef\xbf\xbd e "
                          "\xe4\xb8\xad\xef\xbf\xbd\xef\xbf\xbd</p>");
    }
    void chapterBytes()
    {
        QFETCH(QByteArray, body);
        QTEST(chapterBody(body), "chapter");
    }

    // A picture file of the backup and what its chapter shows: the picture from inside the book
    // when a reader can read its size, its text otherwise.
    void pictureFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        const QByteArray jpeg = SyntheticBlog::pictureBytes(u"/pics/p.jpg"_s);
        const QByteArray png = SyntheticBlog::pictureBytes(u"/pics/p.png"_s);
        const QByteArray gif = SyntheticBlog::pictureBytes(u"/pics/p.gif"_s);
        const QString inBook = u"<img src=\"../images/p.%1\" alt=\"a\"/>"_s;
        const QString text = u"<span>[图片：a]</span>"_s;
        QTest::newRow("JPEG") << jpeg << inBook.arg(u"jpg"_s);
        QTest::newRow("PNG") << png << inBook.arg(u"png"_s);
        QTest::newRow("GIF") << gif << inBook.arg(u"gif"_s);
        QTest::newRow("JPEG cut after its frame header") << jpeg.first(jpeg.size() - 8) << inBook.arg(u"jpg"_s);
        QTest::newRow("JPEG cut before its frame header") << jpeg.first(11) << text;
        QTest::newRow("JPEG of its start only") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00") << text;
        QTest::newRow("PNG cut in its header") << png.first(30) << text;
        QTest::newRow("GIF cut in its header") << gif.first(10) << text;
        QTest::newRow("not a picture") << QByteArray("<html>404</html>") << text;
        QTest::newRow("empty") << QByteArray() << text;
    }
    void pictureFiles()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir root;
        const Result<BackupLayout> layout = LayoutFor(root.path(), u"testblog"_s);
        QVERIFY(layout.ok());
        QVERIFY(QDir().mkpath(layout->imageFolder()));
        QFile file(layout->imageFolder() + u"/p.jpg"_s);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        BookSources sources(*layout, {}, serviceBaseAddress.toString(), {});
        QList<BookPicture> used;
        const QByteArray page = savedPage("<img src=\"../images/p.jpg\" alt=\"a\">");
        QTEST(
            QString::fromUtf8(articlePart(MakeChapter(page, u"t"_s, sources.targetsFor(used), u"../book.css"_s).xhtml)),
            "shown");
    }

    // A run with nothing new leaves the book as it is; one that adds an article rewrites it; and
    // the same backup always makes the same book.
    void keptUpToDate()
    {
        BackupRig rig({.pageSize = 5, .readerMarkup = true});
        rig.blog.publish(7);
        rig.backup();
        QVERIFY(!QFileInfo::exists(bookOf(rig)));  // off by default
        turnOnEpub(rig);
        rig.backup();  // nothing new, but the book is missing: it is made
        const QByteArray first = readBytes(bookOf(rig));
        QVERIFY(!first.isEmpty());
        const QDateTime written = QFileInfo(bookOf(rig)).lastModified();
        QTest::qWait(20);
        QStringList log = rig.backup();
        QVERIFY(log.contains(u"备份完成！"_s));
        QCOMPARE(QFileInfo(bookOf(rig)).lastModified(), written);
        QCOMPARE(readBytes(bookOf(rig)), first);

        QVERIFY(QFile::remove(bookOf(rig)));
        rig.backup();
        QCOMPARE(readBytes(bookOf(rig)), first);

        rig.blog.publish(1);
        rig.backup();
        QVERIFY(QFileInfo(bookOf(rig)).lastModified() > written);
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 8);
        // The catalogue, on by default, beside the book and its record; no stray file.
        QCOMPARE(
            QDir(rig.userFolder()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{u".testblog.epub.record"_s, u"catalogue.html"_s, u"testblog.epub"_s, u"testblog.html"_s}));
    }

    // Turned off, the book stays as the last run with it on wrote it, however the backup grows.
    void turnedOff()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray before = readBytes(bookOf(rig));
        QVERIFY(!before.isEmpty());
        const QDateTime written = QFileInfo(bookOf(rig)).lastModified();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QVERIFY(StoreBlogChoice(*layout, Choice::Epub, false).ok());
        rig.blog.publish(2);
        QTest::qWait(20);
        const QStringList log = rig.backup();
        QVERIFY(log.contains(u"备份完成！"_s));
        QCOMPARE(SavedArticles(*layout).size(), 5);
        QCOMPARE(QFileInfo(bookOf(rig)).lastModified(), written);
        QCOMPARE(readBytes(bookOf(rig)), before);
    }

    // The book is made from what is on disk, also when the service cannot be reached.
    void withoutNetwork()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(6);
        rig.backup();
        turnOnEpub(rig);
        ServiceSettings nowhere = rig.service();
        nowhere.baseAddress = u"http://127.0.0.1:1/"_s;
        const QStringList log = runBackup(rig.root.path(), u"testblog"_s, nowhere);
        QVERIFY(!log.filter(u"备份失败"_s).isEmpty());
        QVERIFY2(log.filter(u"电子书"_s).isEmpty(), qPrintable(log.join(u'\n')));
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 6);
    }

    // A book that is not what its record says it was made as is made again by the next run,
    // which says so once, also with nothing new: an article left out while its page could not
    // be read (the page then readable again, its folder's and its own times as before), a book
    // overwritten with junk, a byte of it changed with its times put back.
    void damagedBookIsMended_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("a page unreadable, then readable again") << u"unreadable"_s << u"上次缺了文章"_s;
        QTest::newRow("overwritten with junk") << u"junk"_s << u"文件与它的记录不符"_s;
        QTest::newRow("a byte changed, its times put back") << u"byte"_s << u"文件与它的记录不符"_s;
    }
    void damagedBookIsMended()
    {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(5);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray whole = readBytes(bookOf(rig));
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 5);
        QTest::qWait(20);
        if (damage == u"unreadable"_s) {
            const QString folder = rig.userFolder() + u"/html"_s;
            const QString page = folder + u'/' + rig.articleFiles().first();
            const QByteArray bytes = readBytes(page);
            const Times pageTimes = timesOf(page), folderTimes = timesOf(folder);
            QVERIFY(QFile::remove(page));
            QVERIFY(QDir().mkdir(page));  // where the page was, nothing a file can be read from
            RunSummary summary;
            const QStringList lines = runBackup(rig.root.path(), u"testblog"_s, rig.service(), {.summary = &summary});
            QCOMPARE(lines.filter(u"电子书中缺了一篇文章："_s + page).size(), 1);
            QCOMPARE(summary.readerCopiesFailed, 1);
            QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 4);
            QVERIFY(QDir().rmdir(page));
            writeBytes(page, bytes);
            QVERIFY(putTimesBack(page, pageTimes) && putTimesBack(folder, folderTimes));
        } else {
            const Times bookTimes = timesOf(bookOf(rig));
            QByteArray bytes = damage == u"junk"_s ? QByteArray("junk junk j") : whole;
            if (damage == u"byte"_s)
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
            writeBytes(bookOf(rig), bytes);
            QVERIFY(putTimesBack(bookOf(rig), bookTimes));
        }
        RunSummary summary;
        QStringList lines = runBackup(rig.root.path(), u"testblog"_s, rig.service(), {.summary = &summary});
        QCOMPARE(lines.filter(u"电子书"_s), QStringList{u"电子书已修好："_s + bookOf(rig) + u"（"_s + said + u"）"_s});
        QCOMPARE(summary.readerCopiesFailed, 0);
        QCOMPARE(readBytes(bookOf(rig)), whole);
        // Said once: the book is now what its record says.
        const QDateTime mended = QFileInfo(bookOf(rig)).lastModified();
        QTest::qWait(20);
        lines = rig.backup();
        QVERIFY2(lines.filter(u"电子书"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        QCOMPARE(QFileInfo(bookOf(rig)).lastModified(), mended);
    }

    // With nothing new listed the book is made again only when what it is made from changed: a
    // page removed (the book then lacks its chapter) or an index page that is not the one it was
    // made from (edited before where the book's record marks it). Runs with nothing new alone,
    // each appending its empty block to the index page, leave the book as it is.
    void madeAgainOnlyWhenItsSourcesChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("again");
        QTest::addColumn<int>("chapters");
        QTest::newRow("runs with nothing new") << u"none"_s << false << 4;
        QTest::newRow("a page removed") << u"page"_s << true << 3;
        QTest::newRow("the index page edited") << u"index"_s << true << 4;
    }
    void madeAgainOnlyWhenItsSourcesChange()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(4);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray first = readBytes(bookOf(rig));
        const QDateTime written = QFileInfo(bookOf(rig)).lastModified();
        QTest::qWait(20);
        QFETCH(QString, change);
        if (change == u"page"_s)
            QVERIFY(QFile::remove(rig.userFolder() + u"/html/"_s + rig.articleFiles().first()));
        if (change == u"index"_s) {
            const QString index = rig.userFolder() + u"/testblog.html"_s;
            writeBytes(index, readBytes(index).replace("font-size: 12pt", "font-size: 13pt"));
        }
        for (int run = 0; run < 3; ++run) {
            const QStringList log = rig.backup();
            QVERIFY(log.contains(u"备份完成！"_s));
            QVERIFY2(log.filter(u"电子书"_s).isEmpty(), qPrintable(log.join(u'\n')));
        }
        QFETCH(bool, again);
        QFETCH(int, chapters);
        QCOMPARE(QFileInfo(bookOf(rig)).lastModified() != written, again);
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), chapters);
        if (chapters == 4)
            QCOMPARE(readBytes(bookOf(rig)), first);
    }

    // Runs with nothing new append their empty blocks: once they add up, the record's mark of the
    // index page follows them (the book left as it is), so that the next run hashes no more.
    void markFollowsEmptyBlocks()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(2);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray book = readBytes(bookOf(rig));
        const QDateTime written = QFileInfo(bookOf(rig)).lastModified();
        const QString index = rig.userFolder() + u"/testblog.html"_s;
        const QString record = rig.userFolder() + u"/.testblog.epub.record"_s;
        QFile page(index);
        QVERIFY(page.open(QIODevice::Append));
        QVERIFY(page.write(QByteArray(70 * 1024, '\n')) == 70 * 1024);
        page.close();
        const qint64 size = QFileInfo(index).size();
        QVERIFY(!readBytes(record).contains("\nrows " + QByteArray::number(size) + ' '));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        const Status refreshed = RefreshEpub(*layout, ServiceHosts(rig.origin() + u'/'), rig.origin() + u'/', false);
        QVERIFY2(refreshed.ok(), qPrintable(refreshed.error()));
        QVERIFY2(readBytes(record).contains("\nrows " + QByteArray::number(size) + ' '), readBytes(record).constData());
        QCOMPARE(QFileInfo(bookOf(rig)).lastModified(), written);
        QCOMPARE(readBytes(bookOf(rig)), book);
    }

    // Long articles make their chapters under the memory budget that pages in flight share: with
    // a budget of a chapter or so, chapters wait for one another, the budget is never passed but
    // by a chapter alone, and the book is the one made without a budget, byte for byte.
    void chaptersUnderTheMemoryBudget()
    {
        BackupRig rig({.pageSize = 5, .bodyBytes = 400'000});
        rig.blog.publish(12);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray unbudgeted = readBytes(bookOf(rig));
        QVERIFY(QFile::remove(bookOf(rig)));
        const qint64 budget = 4'000'000;  // under two chapters of pages of 400 KB
        const qint64 machine = SetMemoryBudgetForTesting(budget);
        ResetPeakReservedBytes();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        const Status said
            = RefreshEpub(*layout, ServiceHosts(rig.service().baseAddress), rig.service().baseAddress, true);
        const qint64 peak = PeakReservedBytes();
        SetMemoryBudgetForTesting(machine);
        QVERIFY2(said.ok(), qPrintable(said.error()));
        // A chapter's share is some ten times its page: one at a time, or two, never eight.
        QVERIFY2(peak >= 4'000'000 && peak <= budget + 4'500'000, qPrintable(QString::number(peak)));
        QCOMPARE(readBytes(bookOf(rig)), unbudgeted);
    }

    // A book that fails while chapters made ahead hold the budget (the disk full after its first
    // chapter) ends: those waiting for memory give up, the failure is said.
    void failingBookUnderTheBudgetEnds()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        BackupRig rig({.pageSize = 5, .bodyBytes = 400'000});
        rig.blog.publish(12);
        rig.backup();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        const qint64 machine = SetMemoryBudgetForTesting(9'000'000);  // two chapters
        const rlimit cap{6'000, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        const Status said
            = RefreshEpub(*layout, ServiceHosts(rig.service().baseAddress), rig.service().baseAddress, true);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        SetMemoryBudgetForTesting(machine);
        QVERIFY(!said.ok());
        QCOMPARE(said.error(), u"电子书没有写成："_s + bookOf(rig) + u"，无法写入（File too large）"_s);
    }

    // A chapter that cannot be made whole (libxml2 out of memory) fails the book: it says so,
    // the run fails, the old book stays as it was; the next run, with memory, makes it.
    void outOfMemoryFailsTheBook()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        turnOnEpub(rig);
        rig.backup();
        const QByteArray old = readBytes(bookOf(rig));
        rig.blog.publish(2);
        RefuseXmlMemoryForTesting(true);
        RunSummary summary;
        QStringList lines = runBackup(rig.root.path(), u"testblog"_s, rig.service(), {.summary = &summary});
        RefuseXmlMemoryForTesting(false);
        const QStringList failed = lines.filter(u"电子书"_s);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].startsWith(u"电子书没有写成："_s + bookOf(rig) + u"，"_s), qPrintable(failed[0]));
        QVERIFY2(failed[0].endsWith(u"（内存不够）"_s), qPrintable(failed[0]));
        QCOMPARE(summary.readerCopiesFailed, 1);
        QCOMPARE(readBytes(bookOf(rig)), old);
        QCOMPARE(QDir(rig.userFolder()).entryList({u".testblog.epub.*.tmp"_s}, QDir::Files | QDir::Hidden),
                 QStringList());
        lines = rig.backup();  // nothing new
        QVERIFY2(lines.filter(u"电子书"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 5);
    }

    // The blog backed up under two base addresses (the demo on two ports) holds each article
    // twice: the book has it once, at its first saved page; the book names the blog's address
    // as the run knows it; a chapter whose heading has no title shows the article's own title.
    void oneChapterAnArticleUnderTwoBases()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(4);
        rig.blog.retitle(1, u"<svg/onload=alert(1)>"_s);
        turnOnEpub(rig);
        rig.backup();
        LoopbackServer second([&](const Request &r) { return rig.blog.handle(r, second.origin()); });
        const QStringList lines = runBackup(rig.root.path(), u"testblog"_s, BackupRig::serviceAt(second.origin()));
        QVERIFY(lines.contains(u"备份完成！"_s));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QCOMPARE(SavedArticles(*layout).size(), 8);
        const QList<Entry> entries = readZip(bookOf(rig));
        const QString opf = entryText(entries, u"EPUB/package.opf"_s);
        QCOMPARE(spineChapters(opf).size(), 4);
        QVERIFY2(opf.contains(u"<dc:source>"_s + second.origin() + u"/testblog</dc:source>"_s), qPrintable(opf));
        QVERIFY(entryText(entries, u"EPUB/cover.xhtml"_s).contains(second.origin() + u"/testblog"_s));
        // Pages without their heading block: the chapter is titled by the index row's own title.
        for (const QString &file : rig.articleFiles()) {
            const QString path = rig.userFolder() + u"/html/"_s + file;
            QByteArray page = readBytes(path);
            page.replace("titName", "renamed");
            writeBytes(path, page);
        }
        QVERIFY(RefreshEpub(*layout, ServiceHosts(second.origin() + u'/'), second.origin() + u'/', true).ok());
        QStringList titles;
        for (const Entry &e : readZip(bookOf(rig))) {
            if (e.name.startsWith(u"EPUB/text/"_s))
                titles.append(readDocument(e.bytes).h1);
        }
        QVERIFY2(titles.contains(u"<svg/onload=alert(1)>"_s), qPrintable(titles.join(u'\n')));
        for (const QString &t : titles)
            QVERIFY2(!t.front().isDigit(), qPrintable(t));
    }

    // A record that cannot be replaced (a link, a pipe or a folder in its place) is said in one
    // line that names it once; the book is written all the same, and what stands there is left
    // as it was.
    void recordNotReplaceable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a link") << u"link"_s << u"它是符号链接"_s;
        QTest::newRow("a pipe") << u"pipe"_s << u"它不是普通文件"_s;
        QTest::newRow("a folder") << u"folder"_s << u"Is a directory"_s;
    }
    void recordNotReplaceable()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        rig.backup();
        const QString record = rig.userFolder() + u"/.testblog.epub.record"_s;
        const QString elsewhere = rig.root.filePath(u"elsewhere"_s);
        writeBytes(elsewhere, "mine");
        QFETCH(QString, kind);
        if (kind == u"link"_s)
            QVERIFY(QFile::link(elsewhere, record));
        else if (kind == u"pipe"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(record).constData(), 0644), 0);
        else
            QVERIFY(QDir().mkdir(record));
        QFETCH(QString, reason);
        turnOnEpub(rig);
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), u"testblog"_s, rig.service(), {.summary = &summary});
        QCOMPARE(lines.filter(u"电子书"_s),
                 QStringList{u"电子书没有写成："_s + record + u"，无法替换（"_s + reason + u"）"_s});
        QCOMPARE(summary.readerCopiesFailed, 1);
        QCOMPARE(spineChapters(entryText(readZip(bookOf(rig)), u"EPUB/package.opf"_s)).size(), 3);
        QCOMPARE(readBytes(elsewhere), QByteArray("mine"));
        QCOMPARE(QFileInfo(record).isSymLink(), kind == u"link"_s);
        QCOMPARE(QFileInfo(record).isDir(), kind == u"folder"_s);
    }

    // A book cut short by the file-size limit (as by a full disk) says why in the system's
    // words, and leaves no book and no stray file.
    void cutShortByTheFileSizeLimit()
    {
        std::signal(SIGXFSZ, SIG_IGN);  // as the programs have it
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        rig.backup();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QVERIFY(layout.ok());
        const rlimit cap{2000, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        const Status said
            = RefreshEpub(*layout, ServiceHosts(rig.service().baseAddress), rig.service().baseAddress, true);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QVERIFY(!said.ok());
        QCOMPARE(said.error(), u"电子书没有写成："_s + bookOf(rig) + u"，无法写入（File too large）"_s);
        QCOMPARE(QDir(rig.userFolder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"catalogue.html"_s, u"testblog.html"_s}));
    }

    // A book that cannot be written says so, and leaves what was there and no stray file.
    void cannotWrite()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        turnOnEpub(rig);
        QVERIFY(QDir().mkpath(bookOf(rig) + u"/in the way"_s));
        const QStringList log = rig.backup();
        const QStringList said = log.filter(u"电子书没有写成："_s + bookOf(rig));
        QCOMPARE(said,
                 QStringList{u"电子书没有写成："_s + bookOf(rig) + u"，无法用新的电子书换下旧的（Is a directory）"_s});
        QVERIFY(QFileInfo(bookOf(rig) + u"/in the way"_s).isDir());
        QCOMPARE(QDir(rig.userFolder()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"catalogue.html"_s, u"testblog.html"_s}));
    }
};

QTEST_GUILESS_MAIN(TestEpub)
#include "tst_epub.moc"
