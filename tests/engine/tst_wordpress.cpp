#include "BackupRig.h"
#include "BlogChoices.h"
#include "PictureAddresses.h"
#include "ProfileFile.h"
#include "SpawnedProgram.h"
#include "WordpressExport.h"
#include "WordpressPictures.h"
#include "WxrItems.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// One item of an export, as an XML reader sees it.
struct Item {
    QHash<QString, QString> text;  // element (qualified name) -> its text
    QStringList categories;        // "domain nicename name"
};

struct Export {
    QString error;
    QHash<QString, QString> channel;
    QStringList channelTerms;  // "category nicename name" / "tag slug name"
    QList<Item> items;
};

Export readExport(const QByteArray &bytes)
{
    Export e;
    QXmlStreamReader xml(bytes);
    Item *item = nullptr;
    QStringList open;
    QHash<QString, QString> term;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.qualifiedName().toString();
            open.append(name);
            if (name == u"item"_s) {
                e.items.append(Item());
                item = &e.items.last();
            } else if (name == u"category"_s && item) {
                const QString domain = xml.attributes().value(u"domain"_s).toString();
                const QString nicename = xml.attributes().value(u"nicename"_s).toString();
                item->categories.append(domain + u' ' + nicename + u' ' + xml.readElementText());
                open.removeLast();
            } else if (name == u"wp:category"_s || name == u"wp:tag"_s) {
                term.clear();
            }
        } else if (xml.isCharacters() && !open.isEmpty()) {
            if (item)
                item->text[open.last()] += xml.text();
            else if (open.size() >= 2
                     && (open[open.size() - 2] == u"wp:category"_s || open[open.size() - 2] == u"wp:tag"_s))
                term[open.last()] += xml.text();
            else
                e.channel[open.last()] += xml.text();
        } else if (xml.isEndElement()) {
            const QString name = xml.qualifiedName().toString();
            if (name == u"item"_s)
                item = nullptr;
            if (name == u"wp:category"_s)
                e.channelTerms.append(u"category "_s + term[u"wp:category_nicename"_s] + u' ' + term[u"wp:cat_name"_s]);
            if (name == u"wp:tag"_s)
                e.channelTerms.append(u"tag "_s + term[u"wp:tag_slug"_s] + u' ' + term[u"wp:tag_name"_s]);
            if (!open.isEmpty())
                open.removeLast();
        }
    }
    if (xml.hasError())
        e.error = xml.errorString();
    return e;
}

// What xmllint says of a file: empty when it is well-formed XML.
QString xmllint(const QString &path)
{
    SpawnedProgram lint(u"xmllint"_s, {u"--noout"_s, path});
    if (!lint.waitForFinished(60'000))
        return lint.started() ? u"xmllint did not finish"_s : u"xmllint did not start"_s;
    const QString said = QString::fromUtf8(lint.output());
    if (!lint.exitedNormally() || lint.exitCode() != 0)
        return said.isEmpty() ? u"xmllint failed"_s : said;
    return said;
}

void turnOn(const BackupRig &rig, Choice choice)
{
    const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
    QVERIFY(layout.ok());
    QVERIFY(StoreBlogChoice(*layout, choice, true).ok());
}

QString exportOf(const BackupRig &rig) { return rig.userFolder() + u"/testblog.wordpress.xml"_s; }

// The article's body as the service served it: inside its body block.
QString servedBody(const BackupRig &rig, int k)
{
    QString block = rig.blog.articleContent(k, rig.origin());
    block = block.sliced(block.indexOf(u"<div id=\"sina_keyword_ad_area2\""_s));
    block = block.sliced(block.indexOf(u'>') + 1);
    block.truncate(block.lastIndexOf(u"</div>"_s));
    while (block.startsWith(u'\n'))
        block.remove(0, 1);
    while (block.endsWith(u'\n'))
        block.chop(1);
    return block;
}

struct Stamp {
    QByteArray bytes;
    qint64 modified = 0;
    quint64 inode = 0;
};
Stamp stampOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return {readBytes(path), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

}  // namespace

// The blog as a WordPress export file, read back as an importer reads it.
class TestWordpress : public QObject {
    Q_OBJECT
private slots:
    void nicename_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nicename");
        QTest::newRow("Chinese") << u"旅行"_s << u"%e6%97%85%e8%a1%8c"_s;
        QTest::newRow("Latin, blanks, signs") << u"R&D 笔记"_s << u"rd-%e7%ac%94%e8%ae%b0"_s;
        QTest::newRow("capitals and dots") << u"Qt 6.5 Notes"_s << u"qt-6-5-notes"_s;
        QTest::newRow("markup") << u"<b>Bold</b> tag"_s << u"bold-tag"_s;
        QTest::newRow("a percent octet kept, a lone percent gone") << u"100% fran%c3%a7ois"_s << u"100-fran%c3%a7ois"_s;
        QTest::newRow("curly quotes and dashes") << u"\u201cA\u201d\u2014b"_s << u"a-b"_s;
    }
    void nicename()
    {
        QFETCH(QString, name);
        QFETCH(QString, nicename);
        QCOMPARE(WordpressNicename(name), nicename);
    }

    void pubDate()
    {
        QCOMPARE(WxrPubDate(QDateTime(QDate(2009, 3, 3), QTime(10, 20, 30), QTimeZone(8 * 3600))),
                 u"Tue, 03 Mar 2009 02:20:30 +0000"_s);
    }

    void everyArticleOnce_data()
    {
        QTest::addColumn<bool>("headings");
        QTest::addColumn<bool>("readerMarkup");
        QTest::addColumn<int>("articles");
        QTest::newRow("headings: times, categories, tags") << true << false << 23;
        QTest::newRow("hostile markup") << false << true << 12;
    }
    void everyArticleOnce()
    {
        QFETCH(bool, headings);
        QFETCH(bool, readerMarkup);
        QFETCH(int, articles);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = headings, .readerMarkup = readerMarkup});
        rig.blog.publish(articles);
        // Hostile text where an importer reads it: the section's end, controls, markup.
        rig.blog.retitle(articles - 1, u"]]> <i>真</i> &amp; \u0001假 ]]>"_s);
        turnOn(rig, Choice::Wordpress);
        const QStringList log = rig.backup();
        QVERIFY2(log.filter(u"WordPress"_s).isEmpty(), qPrintable(log.join(u'\n')));
        QCOMPARE(xmllint(exportOf(rig)), QString());
        const Export e = readExport(readBytes(exportOf(rig)));
        QCOMPARE(e.error, QString());
        QCOMPARE(e.channel[u"wp:wxr_version"_s], u"1.2"_s);
        QCOMPARE(e.channel[u"title"_s], u"testblog的博客"_s);
        QCOMPARE(e.channel[u"link"_s], rig.origin() + u"/testblog"_s);
        QCOMPARE(e.channel[u"wp:base_blog_url"_s], rig.origin() + u"/testblog"_s);
        QCOMPARE(e.channel[u"wp:author_login"_s], u"testblog"_s);
        QCOMPARE(e.items.size(), articles);

        QSet<QString> ids, names, terms;
        // The index lists the newest first.
        for (int n = 0; n < articles; ++n) {
            const int k = articles - 1 - n;
            const Item &item = e.items[n];
            QCOMPARE(item.text[u"wp:post_type"_s], u"post"_s);
            QCOMPARE(item.text[u"wp:status"_s], u"publish"_s);
            QCOMPARE(item.text[u"link"_s], rig.blog.articleAddress(k, rig.origin()));
            QCOMPARE(item.text[u"guid"_s], rig.blog.articleAddress(k, rig.origin()));
            QCOMPARE(item.text[u"dc:creator"_s], u"testblog"_s);
            QCOMPARE(item.text[u"content:encoded"_s], servedBody(rig, k));
            QCOMPARE(item.text[u"wp:post_name"_s], rig.blog.articleId(k).toLower());
            ids.insert(item.text[u"wp:post_id"_s]);
            names.insert(item.text[u"wp:post_name"_s]);
            if (k == articles - 1)
                QCOMPARE(item.text[u"title"_s], u"]]> <i>真</i> & 假 ]]>"_s);
            if (!headings)
                continue;
            const SyntheticBlog::CatalogueHeading h = SyntheticBlog::catalogueHeading(k);
            QStringList expected;
            if (!h.category.isEmpty())
                expected.append(u"category "_s + WordpressNicename(h.category) + u' ' + h.category);
            for (const QString &tag : h.tags)
                expected.append(u"post_tag "_s + WordpressNicename(tag) + u' ' + tag);
            QCOMPARE(item.categories, expected);
            for (const QString &t : expected)
                terms.insert(t);
            if (h.time.isEmpty())
                continue;
            const QDateTime local = QDateTime::fromString(h.time, u"yyyy-MM-dd HH:mm:ss"_s);
            const QDateTime there(local.date(), local.time(), QTimeZone(8 * 3600));
            QCOMPARE(item.text[u"wp:post_date"_s], h.time);
            QCOMPARE(item.text[u"wp:post_date_gmt"_s], there.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s));
            QCOMPARE(item.text[u"pubDate"_s], WxrPubDate(there));
        }
        QCOMPARE(ids.size(), articles);
        QCOMPARE(names.size(), articles);
        if (headings) {
            // The channel lists each category and tag the posts name, once.
            QStringList listed = e.channelTerms;
            listed.replaceInStrings(QRegularExpression(u"^tag "_s), u"post_tag "_s);
            QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()), terms);
            QCOMPARE(listed.size(), terms.size());
            QVERIFY(e.channelTerms.contains(u"category %e6%97%85%e8%a1%8c 旅行"_s));
        }
    }

    // Names of one kind that make one slug ("R&D" and "RD") stay two terms to an importer: the
    // one met later in the index takes the slug with "-2", the same in every export of the blog.
    void namesWithOneSlug()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(4);
        const QByteArray second = rig.blog.articleId(1).toUtf8();
        rig.tamper = [second](const Request &r, Reply &reply) {
            if (r.target.contains(second))
                reply.body.replace(u"标签1"_s.toUtf8(), "RD").replace(u"旅行"_s.toUtf8(), u"RD 笔记"_s.toUtf8());
        };
        turnOn(rig, Choice::Wordpress);
        QVERIFY(rig.backup().filter(u"WordPress"_s).isEmpty());
        const auto channel = [](const char *kind, int id, const char *slug, const QString &name) {
            const bool category = qstrcmp(kind, "category") == 0;
            return QByteArray("<wp:") + kind + "><wp:term_id>" + QByteArray::number(id)
                + "</wp:term_id><wp:" + (category ? "category_nicename" : "tag_slug") + "><![CDATA[" + slug
                + "]]></wp:" + (category ? "category_nicename" : "tag_slug") + '>'
                + (category ? "<wp:category_parent><![CDATA[]]></wp:category_parent>" : "")
                + "<wp:" + (category ? "cat_name" : "tag_name") + "><![CDATA[" + name.toUtf8()
                + "]]></wp:" + (category ? "cat_name" : "tag_name") + "></wp:" + kind + '>';
        };
        const auto item = [](const char *domain, const char *slug, const QString &name) {
            return QByteArray("<category domain=\"") + domain + "\" nicename=\"" + slug + "\"><![CDATA[" + name.toUtf8()
                + "]]></category>";
        };
        const char *spring = "%e6%98%a5%e5%a4%a9";
        // The index lists the newest first: articles 3, 2, 1 (its tag and category changed), 0.
        const QByteArrayList expected{
            channel("category", 4, "rd-%e7%ac%94%e8%ae%b0", u"R&D 笔记"_s),
            channel("category", 6, "rd-%e7%ac%94%e8%ae%b0-2", u"RD 笔记"_s),
            channel("tag", 1, spring, u"春天"_s),
            channel("tag", 2, "%e6%a0%87%e7%ad%be3", u"标签3"_s),
            channel("tag", 3, "rd", u"R&D"_s),
            channel("tag", 5, "%e6%a0%87%e7%ad%be2", u"标签2"_s),
            channel("tag", 7, "rd-2", u"RD"_s),
            channel("tag", 8, "%e6%a0%87%e7%ad%be0", u"标签0"_s),
            item("post_tag", spring, u"春天"_s),
            item("post_tag", "%e6%a0%87%e7%ad%be3", u"标签3"_s),
            item("post_tag", "rd", u"R&D"_s),
            item("category", "rd-%e7%ac%94%e8%ae%b0", u"R&D 笔记"_s),
            item("post_tag", spring, u"春天"_s),
            item("post_tag", "%e6%a0%87%e7%ad%be2", u"标签2"_s),
            item("category", "rd-%e7%ac%94%e8%ae%b0-2", u"RD 笔记"_s),
            item("post_tag", spring, u"春天"_s),
            item("post_tag", "rd-2", u"RD"_s),
            item("post_tag", spring, u"春天"_s),
            item("post_tag", "%e6%a0%87%e7%ad%be0", u"标签0"_s),
            item("post_tag", "rd", u"R&D"_s),
        };
        const QByteArray made = readBytes(exportOf(rig));
        QByteArrayList terms;
        for (const QByteArray &line : made.split('\n'))
            if (line.startsWith("<wp:category>") || line.startsWith("<wp:tag>") || line.startsWith("<category "))
                terms.append(line);
        QCOMPARE(terms, expected);
        QCOMPARE(xmllint(exportOf(rig)), QString());
        // Made again from the same backup, the export is the same, byte for byte.
        QVERIFY(QFile::remove(exportOf(rig)));
        QVERIFY(rig.backup().filter(u"WordPress"_s).isEmpty());
        QCOMPARE(readBytes(exportOf(rig)), made);
    }

    // Bytes no XML may hold, in the bodies and the headings as served: the export stays
    // well-formed, and the rest of each body comes through as it was.
    void hostileBytes()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(6);
        rig.tamper = [](const Request &r, Reply &reply) {
            if (!r.target.contains("/s/blog_"))
                return;
            reply.body.replace("<p>", "<p>]]>\x01\x0b\xff\xfe<![CDATA[x]]>\xef\xbf\xbe");
            reply.body.replace(">春天<", ">春]]>\x02天<");
        };
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        QCOMPARE(xmllint(exportOf(rig)), QString());
        const Export e = readExport(readBytes(exportOf(rig)));
        QCOMPARE(e.error, QString());
        QCOMPARE(e.items.size(), 6);
        for (const Item &item : e.items) {
            QVERIFY2(item.text[u"content:encoded"_s].startsWith(u"<p>]]>\ufffd\ufffd<![CDATA[x]]>这是第"_s),
                     qPrintable(item.text[u"content:encoded"_s]));
        }
        QVERIFY2(e.channelTerms.contains(u"tag %e6%98%a5%e5%a4%a9 春]]>天"_s), qPrintable(e.channelTerms.join(u'\n')));
    }

    // A section's end spelled across bytes the export leaves out: those bytes go and the end
    // is still split, in the body and in a tag.
    void sectionEndAcrossLeftOutBytes_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("read");
        QTest::newRow("a control") << QByteArray("]]\x01>") << u"]]>"_s;
        QTest::newRow("a carriage return") << QByteArray("]\r]>") << u"]]>"_s;
        QTest::newRow("a C1 control") << QByteArray("]]\xc2\x85>") << u"]]>"_s;
        QTest::newRow("a noncharacter") << QByteArray("]]\xef\xbf\xbf\x02>]") << u"]]>]"_s;
    }
    void sectionEndAcrossLeftOutBytes()
    {
        QFETCH(QByteArray, served);
        QFETCH(QString, read);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(2);
        rig.tamper = [served](const Request &r, Reply &reply) {
            if (!r.target.contains("/s/blog_"))
                return;
            reply.body.replace("<p>", "<p>" + served);
            reply.body.replace(">春天<", ">春" + served + "天<");
        };
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        QCOMPARE(xmllint(exportOf(rig)), QString());
        const Export e = readExport(readBytes(exportOf(rig)));
        QCOMPARE(e.error, QString());
        QCOMPARE(e.items.size(), 2);
        for (const Item &item : e.items)
            QVERIFY2(item.text[u"content:encoded"_s].startsWith(u"<p>"_s + read + u"这是第"_s),
                     qPrintable(item.text[u"content:encoded"_s]));
    }

    // An article of the author's private list (its page says so in its head) is a private post.
    void privateArticle()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(3);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        const QString page = rig.userFolder() + u"/html/"_s + rig.articleFiles().first();
        QByteArray bytes = readBytes(page);
        bytes.replace("</title>\r\n</head>",
                      "</title>\r\n<meta name=\"quelmark-list\" content=\"private\" />\r\n</head>");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        // Made again from the pages as they are now (a page changed in place lists nothing new).
        QVERIFY(QFile::remove(exportOf(rig)));
        const Status made = RefreshWordpress(*layout, rig.origin() + u'/');
        QVERIFY2(made.ok(), qPrintable(made.error()));
        QStringList statuses;
        for (const Item &item : readExport(readBytes(exportOf(rig))).items)
            statuses.append(item.text[u"link"_s].section(u'/', -1) + u' ' + item.text[u"wp:status"_s]);
        QCOMPARE(statuses.size(), 3);
        QCOMPARE(statuses.filter(u" private"_s).size(), 1);
        QCOMPARE(statuses.filter(u" publish"_s).size(), 2);
    }

    // Each picture kept in images/ is an attachment of its post, at the address it came from,
    // and the body names that address again: the body as the service served it. A backup made
    // before the pictures' addresses were kept names them under --wordpress-pictures' address.
    void pictures()
    {
        BackupRig rig({.pageSize = 5, .pictures = true});
        rig.blog.publish(4);
        turnOn(rig, Choice::Images);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        QCOMPARE(xmllint(exportOf(rig)), QString());
        Export e = readExport(readBytes(exportOf(rig)));
        const QHash<QString, QString> kept = ReadPictureAddresses(rig.userFolder() + u"/images"_s);
        QVERIFY(!kept.isEmpty());
        QHash<QString, QString> postOf;  // post id -> link
        QList<const Item *> attachments;
        for (const Item &item : e.items) {
            if (item.text[u"wp:post_type"_s] == u"post"_s)
                postOf.insert(item.text[u"wp:post_id"_s], item.text[u"link"_s]);
            else
                attachments.append(&item);
        }
        QCOMPARE(postOf.size(), 4);
        QStringList expected, made;
        for (int k = 0; k < 4; ++k) {
            QSet<QString> once;
            for (const SyntheticBlog::Picture &p : rig.blog.pictures(k, rig.origin())) {
                const QString file = kept.key(p.requested);
                if (!file.isEmpty() && QFile::exists(rig.userFolder() + u"/images/"_s + file) && !once.contains(file)) {
                    once.insert(file);
                    expected.append(rig.blog.articleAddress(k, rig.origin()) + u' ' + p.requested + u' ' + file);
                }
            }
        }
        for (const Item *a : attachments) {
            QCOMPARE(a->text[u"wp:post_type"_s], u"attachment"_s);
            made.append(postOf.value(a->text[u"wp:post_parent"_s]) + u' ' + a->text[u"wp:attachment_url"_s] + u' '
                        + a->text[u"wp:meta_value"_s]);
        }
        expected.sort();
        made.sort();
        QCOMPARE(made, expected);
        for (int n = 0; n < 4; ++n) {
            const Item &post = *std::find_if(e.items.cbegin(), e.items.cend(), [&](const Item &i) {
                return i.text[u"link"_s] == rig.blog.articleAddress(3 - n, rig.origin());
            });
            QCOMPARE(post.text[u"content:encoded"_s], servedBody(rig, 3 - n));
        }

        // Without the record of the addresses (a backup made before it was kept), under the
        // address the user put images/ at.
        QVERIFY(QFile::remove(rig.userFolder() + u"/.quelmark-pictures"_s));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QStringList notes;
        const Status unknown = RefreshWordpress(*layout, rig.origin() + u'/', &notes);
        QVERIFY2(unknown.ok(), qPrintable(unknown.error()));
        QCOMPARE(notes.size(), 1);
        QVERIFY(StoreWordpressPictures(*layout, u"https://example.org/blog/images"_s).ok());
        notes.clear();
        const Status under = RefreshWordpress(*layout, rig.origin() + u'/', &notes);
        QVERIFY2(under.ok(), qPrintable(under.error()));
        QCOMPARE(notes, QStringList());
        QCOMPARE(xmllint(exportOf(rig)), QString());
        e = readExport(readBytes(exportOf(rig)));
        made.clear();
        for (const Item &item : e.items) {
            if (item.text[u"wp:post_type"_s] == u"attachment"_s)
                made.append(postOf.value(item.text[u"wp:post_parent"_s]) + u' '
                            + item.text[u"wp:attachment_url"_s].section(u'/', 0, -2) + u' '
                            + item.text[u"wp:meta_value"_s]);
        }
        for (QString &line : expected)
            line = line.section(u' ', 0, 0) + u" https://example.org/blog/images "_s + line.section(u' ', 2);
        expected.sort();
        made.sort();
        QCOMPARE(made, expected);
        for (const Item &item : e.items) {
            if (item.text[u"wp:post_type"_s] != u"post"_s)
                continue;
            QVERIFY(!item.text[u"content:encoded"_s].contains(u"../images/"_s));
            QVERIFY(item.text[u"content:encoded"_s].contains(u"src=\"https://example.org/blog/images/"_s));
        }
    }

    // A pictures' address written into config.ini by hand is held to what --wordpress-pictures
    // takes: one that is no web address is said, and the export made before stays as it was.
    void picturesAddressByHand_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("problem");  // what the log says of it, after the key's name
        const QString notAnAddress = u"要的是 http 或 https 的网址（不带 ? 或 #）："_s;
        QTest::newRow("a script") << u"javascript:alert(1)//"_s << notAnAddress + u"javascript:alert(1)//"_s;
        QTest::newRow("a file") << u"file:///home/me/images"_s << notAnAddress + u"file:///home/me/images"_s;
        QTest::newRow("a query") << u"https://example.org/images?x=1"_s
                                 << notAnAddress + u"https://example.org/images?x=1"_s;
        QTest::newRow("a quote") << u"https://example.org/\"images"_s
                                 << notAnAddress + u"https://example.org/\"images"_s;
        QTest::newRow("a password") << u"https://me:secret@example.org/images"_s
                                    << u"中不能有用户名或密码：https://example.org/images"_s;
        QTest::newRow("a user name") << u"https://me@example.org/images"_s
                                     << u"中不能有用户名或密码：https://example.org/images"_s;
    }
    void picturesAddressByHand()
    {
        QFETCH(QString, address);
        QFETCH(QString, problem);
        BackupRig rig({.pageSize = 5, .pictures = true});
        rig.blog.publish(2);
        turnOn(rig, Choice::Images);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        const Stamp before = stampOf(exportOf(rig));
        QVERIFY(before.bytes.contains("<wp:attachment_url>"));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QVERIFY(WriteProfileString(layout->stateFile(), u"testblog"_s, wordpressPicturesKey, address).ok());
        rig.blog.publish(1);
        const QStringList log = rig.backup();
        QCOMPARE(log.filter(u"WordPress"_s),
                 QStringList(u"WordPress 导出文件没有写成："_s + exportOf(rig)
                             + u"，config.ini 中的 wordpressPictures "_s + problem));
        QCOMPARE(stampOf(exportOf(rig)).bytes, before.bytes);
    }

    // A disk that takes part of the file and then no more (here the file size the process may
    // write) is said with the system's reason, and nothing is left behind.
    void diskFullSaysWhy()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        BackupRig rig({.pageSize = 5, .bodyBytes = 40'000});
        rig.blog.publish(6);
        rig.backup();
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        const rlimit cap{60'000, RLIM_INFINITY}, unlimited{RLIM_INFINITY, RLIM_INFINITY};
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &cap), 0);
        const Status said = RefreshWordpress(*layout, rig.origin() + u'/');
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        QVERIFY(!said.ok());
        QCOMPARE(said.error(), u"WordPress 导出文件没有写成："_s + exportOf(rig) + u"，无法写入（File too large）"_s);
        QCOMPARE(QDir(rig.userFolder()).entryList({u"*wordpress*"_s}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Links between articles, kept local in the saved pages, name the service's addresses again.
    void linksBetweenArticles()
    {
        BackupRig rig({.pageSize = 5, .links = true});
        rig.blog.publish(6);
        turnOn(rig, Choice::LocalLinks);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        const Export e = readExport(readBytes(exportOf(rig)));
        QCOMPARE(e.items.size(), 6);
        for (const Item &item : e.items) {
            const QString body = item.text[u"content:encoded"_s];
            QVERIFY2(!body.contains(u"../links/"_s), qPrintable(body));
            QVERIFY2(body.contains(rig.origin() + u"/s/blog_"_s), qPrintable(body));
        }
    }

    // A new article appears once; a run with nothing new leaves the file as it is, byte for byte
    // and untouched; the same backup makes the same file.
    void incremental()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(7);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        const Stamp first = stampOf(exportOf(rig));
        QCOMPARE(readExport(first.bytes).items.size(), 7);
        QTest::qWait(20);
        rig.backup();
        const Stamp again = stampOf(exportOf(rig));
        QCOMPARE(again.bytes, first.bytes);
        QCOMPARE(again.modified, first.modified);
        QCOMPARE(again.inode, first.inode);

        rig.blog.publish(1);
        rig.backup();
        const Export grown = readExport(readBytes(exportOf(rig)));
        QCOMPARE(grown.items.size(), 8);
        int found = 0;
        for (const Item &item : grown.items)
            found += item.text[u"link"_s] == rig.blog.articleAddress(7, rig.origin()) ? 1 : 0;
        QCOMPARE(found, 1);
        QCOMPARE(xmllint(exportOf(rig)), QString());
        // Made again from the same pages, the file is the same bytes.
        const QByteArray made = readBytes(exportOf(rig));
        QFile::remove(exportOf(rig));
        rig.backup();
        QCOMPARE(readBytes(exportOf(rig)), made);
        QDir folder(rig.userFolder());
        QCOMPARE(folder.entryList({u".testblog.wordpress.xml.*"_s}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Turned on after the backup was made, the next run writes the export without the network;
    // turned off, no run writes one.
    void afterTheChoice()
    {
        BackupRig rig({.pageSize = 5});
        rig.blog.publish(4);
        rig.backup();
        QVERIFY(!QFileInfo::exists(exportOf(rig)));
        turnOn(rig, Choice::Wordpress);
        rig.blog.setFault([](const Request &) {
            Reply down;
            down.status = 503;
            return std::optional<Reply>(down);
        });
        rig.backup();
        QCOMPARE(readExport(readBytes(exportOf(rig))).items.size(), 4);
    }

    // Killed while the export is written, the old export stays whole, and the temporary file
    // goes with the next refresh.
    void killDuringWrite()
    {
        BackupRig rig({.pageSize = 50, .bodyBytes = 400'000});
        rig.blog.publish(3);
        turnOn(rig, Choice::Wordpress);
        rig.backup();
        const QByteArray old = readBytes(exportOf(rig));
        QCOMPARE(readExport(old).items.size(), 3);
        rig.blog.publish(200);
        // The pages on disk, the export not yet remade: the choice off for this run.
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        QVERIFY(StoreBlogChoice(*layout, Choice::Wordpress, false).ok());
        // What the run saved is what the export must hold (a loaded machine may fail an article,
        // which the next run fetches again).
        rig.backup();
        const qsizetype saved = rig.articleFiles().size();
        QVERIFY(saved > 3);
        QDir folder(rig.userFolder());
        const QStringList temp{u".testblog.wordpress.xml.*.tmp"_s};
        SpawnedProgram child(QStringLiteral(QUELMARK_READER_COPY_CHILD),
                             {rig.root.path(), u"testblog"_s, rig.origin() + u'/', u"wordpress"_s});
        QVERIFY(child.started());
        QDeadlineTimer deadline(30'000);
        while (folder.entryList(temp, QDir::Files | QDir::Hidden).isEmpty() && !deadline.hasExpired()
               && child.running())
            QTest::qWait(1);
        QVERIFY2(!folder.entryList(temp, QDir::Files | QDir::Hidden).isEmpty(), "the child wrote no temporary file");
        ::kill(child.processId(), SIGKILL);
        QVERIFY(child.waitForFinished(30'000));
        QCOMPARE(readBytes(exportOf(rig)), old);
        QCOMPARE(xmllint(exportOf(rig)), QString());
        // What a kill while the record is replaced leaves beside it goes too.
        const QStringList recordTemp{u".testblog.wordpress.record.*"_s};
        writeBytes(rig.userFolder() + u"/.testblog.wordpress.record.Ab12Cd"_s, "bytes 1\n");
        const Status again = RefreshWordpress(*layout, rig.origin() + u'/');
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(folder.entryList(temp, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(folder.entryList(recordTemp, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(readExport(readBytes(exportOf(rig))).items.size(), saved);
    }
};

QTEST_GUILESS_MAIN(TestWordpress)
#include "tst_wordpress.moc"
