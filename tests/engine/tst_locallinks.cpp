// Links between saved articles: how a saved page's links to the blog's articles are written, and
// the forwarding pages that take a reader on from them, across runs in any order of saving, on a
// disk that refuses. What a browser makes of them is tested in tests/browser.
#include "ArticleAddress.h"
#include "ArticleFromReply.h"
#include "ArticleLinks.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "BackupRig.h"
#include "BackupRun.h"
#include "DurableBatch.h"
#include "ForwardingPage.h"
#include "ProfileFile.h"
#include "SavedArticles.h"
#include "SavedPageRead.h"
#include "SpawnedProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;

namespace {

const QString own = QStringLiteral("blog_4b6b8ac20100aaaa");

ArticleLinkRule rule() { return {ServiceHosts(u"http://127.0.0.1:8080/"), own, QStringLiteral("../links/")}; }

// Makes path unchangeable (or changeable again); root is not stopped by permissions.
bool setReadOnly(const QString &path, bool readOnly)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(path,
                                     readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                              : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SpawnedProgram chattr(QStringLiteral("chattr"), {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), path});
    return chattr.waitForFinished(60'000) && chattr.exitedNormally() && chattr.exitCode() == 0;
}

// Where a forwarding page's link leads (what a reader without script follows, and what the
// script reads).
QString leadsTo(const QString &page)
{
    static const QRegularExpression to(QStringLiteral("<a id=\"to\" href=\"([^\"]*)\">"));
    return to.match(QString::fromUtf8(readBytes(page))).captured(1);
}

void setLocalLinks(const BackupRig &rig, bool on)
{
    QVERIFY(WriteProfileString(rig.root.filePath("config.ini"), "testblog", "localLinks", on ? "1" : "0").ok());
}

}  // namespace

class TestLocalLinks : public QObject {
    Q_OBJECT
private slots:
    // A forwarding page is titled by its article's index row, shown as a browser shows a page
    // title: as text, references decoded, escaped in the page; a title that is all markup stays
    // its characters.
    void forwardingPageTitle_data()
    {
        QTest::addColumn<QString>("rowTitle");
        QTest::addColumn<QString>("shown");  // as it stands in the page
        QTest::newRow("plain") << QStringLiteral("3 春游") << QStringLiteral("3 春游");
        QTest::newRow("all markup") << QStringLiteral("24 <svg/onload=alert(1)>")
                                    << QStringLiteral("24 &lt;svg/onload=alert(1)&gt;");
        QTest::newRow("references") << QStringLiteral("5 R&amp;D &lt;b&gt;") << QStringLiteral("5 R&amp;D &lt;b&gt;");
    }
    void forwardingPageTitle()
    {
        QFETCH(QString, rowTitle);
        QFETCH(QString, shown);
        const QString page = QString::fromUtf8(ForwardingPageToCopy(QStringLiteral("3 x.html"), rowTitle));
        QVERIFY2(page.contains(QStringLiteral("<title>") + shown + QStringLiteral("</title>")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("\">") + shown + QStringLiteral("</a>")), qPrintable(page));
    }

    void rewrite_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QString>("expected");
        const QString to = QStringLiteral("<a href=\"../links/blog_4b6b8ac20100bbbb.html\">");
        QTest::newRow("service host") << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">" << to;
        QTest::newRow("https") << "<a href=\"https://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">" << to;
        QTest::newRow("protocol-relative") << "<a href=\"//blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">" << to;
        QTest::newRow("host in capitals, port 80")
            << "<a href=\"http://BLOG.sina.com.cn:80/s/blog_4b6b8ac20100bbbb.html\">" << to;
        QTest::newRow("the base's host") << "<a href=\"http://127.0.0.1:8080/s/blog_4b6b8ac20100bbbb.html\">" << to;
        QTest::newRow("query dropped")
            << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html?tj=1&amp;x=2\">" << to;
        QTest::newRow("fragment kept")
            << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html?tj=1#comment\">"
            << "<a href=\"../links/blog_4b6b8ac20100bbbb.html#comment\">";
        QTest::newRow("fragment with a reference")
            << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html#a&amp;b\">"
            << "<a href=\"../links/blog_4b6b8ac20100bbbb.html#a&amp;b\">";
        QTest::newRow("HREF, single quotes, other attributes")
            << "<A class=x HREF = 'http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html' target=_blank>"
            << "<A class=x HREF = '../links/blog_4b6b8ac20100bbbb.html' target=_blank>";
        QTest::newRow("bare value") << "<a href=http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html#x>"
                                    << "<a href=../links/blog_4b6b8ac20100bbbb.html#x>";
        QTest::newRow("blank after the tag name")
            << "<a\nhref=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">"
            << "<a\nhref=\"../links/blog_4b6b8ac20100bbbb.html\">";
        QTest::newRow("itself at a fragment")
            << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100aaaa.html#part2\">"
            << "<a href=\"#part2\">";
        QTest::newRow("itself") << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100aaaa.html\">"
                                << "<a href=\"#\">";
        QTest::newRow("href split by a newline and a tab, as a browser reads it")
            << "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bb\nbb.ht\tml#a\r\nb\">"
            << "<a href=\"../links/blog_4b6b8ac20100bbbb.html#ab\">";
        // A base address in the body would send every link of the page elsewhere, the local ones
        // with them: it is made the page's own address.
        QTest::newRow("base") << "<base href=\"http://evil.example/\">"
                              << "<base href=\"\">";
        QTest::newRow("BASE, bare value") << "<BASE target=_top HREF=http://evil.example/>"
                                          << "<BASE target=_top HREF=>";
        QTest::newRow("two links, text between")
            << "<a href=\"http://blog.sina.com.cn/s/blog_1.html\">一</a>和<a href='//blog.sina.com.cn/s/blog_2.html'>"
            << "<a href=\"../links/blog_1.html\">一</a>和<a href='../links/blog_2.html'>";
        const QStringList untouched = {
            "<a href=\"http://other.example/s/blog_4b6b8ac20100bbbb.html\">",
            "<a href=\"http://blog.sina.com.cn/s/articlelist_1234567890_0_1.html\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.htm\">",
            "<a href=\"../s/blog_4b6b8ac20100bbbb.html\">",
            "<a href=\"#top\">",
            "<link href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">",
            "<abbr href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">",
            "<a data-href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">",
            "<img src=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html",
            "<a title=\"a>b\" href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html\">",
            "text http://blog.sina.com.cn/s/blog_4b6b8ac20100bbbb.html in words",
            // No file could have its name, nor a forwarding page that cannot be found.
            "<a href=\"http://blog.sina.com.cn/s/blog_" + QString(300, u'x') + ".html\">",
            // Digits of other scripts: the forwarding pages are named in ASCII.
            "<a href=\"http://blog.sina.com.cn/s/blog_\u0661\u0662\u0663.html\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_\uFF11\uFF12.html\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_.html\">",
            "<a href=\"http://blog.sina.com.cn/s/BLOG_ABC.html\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_x.html/../../../etc/passwd\">",
            "<a href=\"http://blog.sina.com.cn/s/blog_a%2F..%2Fb.html\">",
            "<a href=\"http://blog.sina.com.cn.evil.example/s/blog_x.html\">",
            "<a href=\"http://evil.example/?u=http://blog.sina.com.cn/s/blog_x.html\">",
            "<a href=\"javascript:location='http://blog.sina.com.cn/s/blog_x.html'\">",
            "<basefont href=\"http://evil.example/\">",
        };
        for (const QString &markup : untouched)
            QTest::newRow(qPrintable(QStringLiteral("untouched: ") + markup)) << markup << markup;
    }
    void rewrite()
    {
        QFETCH(QString, markup);
        QFETCH(QString, expected);
        RewriteArticleLinks(markup, rule());
        QCOMPARE(markup, expected);
    }

    // A page made from the fetched bytes, which rewrites only the stretches that hold "href" or
    // "rc", is the page of the whole content rewritten, for every row.
    void pageFromBytesIsWholeContentRewritten_data() { rewrite_data(); }
    void pageFromBytesIsWholeContentRewritten()
    {
        QFETCH(QString, markup);
        const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
        const QString page = QStringLiteral("<html><head><title>题_博客</title></head><body>"
                                            "<div id=\"articlebody\" class=\"artical\"><h2>题</h2>"
                                            "<div class=\"turnBoxzz\"></div>"
                                            "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">"
                                            "<p>前</p><img src=\"%1\" real_src=\"http://s1.sinaimg.cn/a.jpg\">%2")
                                 .arg(placeholder, markup)
            + QStringLiteral(" 后<a href=\"http://blog.sina.com.cn/s/blog_9.html\">九</a></div>"
                             "<div class=\"shareUp\"></div></body></html>");
        const ArticleLinkRule links = rule();
        const QByteArray bytes = page.toUtf8();
        const MadeArticle made = MakeArticle(bytes, {1, placeholder, &links});
        const ArticleBytes &cut = made.cut;
        QCOMPARE(made.title, "1 题");
        const QByteArray fromBytes = made.page.joined();
        QString content = QString::fromUtf8(cut.head) + QStringLiteral("</div>") + QString::fromUtf8(cut.body);
        RewriteArticleContent(content, placeholder, &links);
        QCOMPARE(fromBytes, expectedArticlePage(content, "1 题"));
        QVERIFY(fromBytes.contains("<a href=\"../links/blog_9.html\">九</a>"));
    }

    void linkedIds()
    {
        const QByteArray page = "<a href=\"../links/blog_1a.html#x\">一</a><a href='../links/blog_2.html'>"
                                "<a href=../links/blog_1a.html>再</a>../links/blog_.html ../links/blog_3.htm "
                                "../html/blog_4.html ../links/blog_5.html ../links/blog_"
            + QByteArray(300, 'x') + ".html";
        QCOMPARE(LinkedArticleIds(page, u"../links/"), QStringList({"blog_1a", "blog_2", "blog_5"}));
    }

    // A saved page's links are those of its content, its heading block and body, whatever its
    // title holds, on a public or a private article's page.
    void linksOfASavedPageAreItsContents_data()
    {
        QTest::addColumn<bool>("privateList");
        QTest::newRow("public") << false;
        QTest::newRow("private") << true;
    }
    void linksOfASavedPageAreItsContents()
    {
        QFETCH(bool, privateList);
        const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
        const QString title = "题 <body>";
        const QByteArray reply = "<html><head><title>" + title.toUtf8()
            + "_博客</title></head><body><div id=\"articlebody\" class=\"artical\"><h2>题</h2>"
              "<a href=\"http://127.0.0.1:8080/s/blog_8.html\">八</a><div class=\"turnBoxzz\"></div>"
              "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">"
              "<a href=\"http://127.0.0.1:8080/s/blog_9.html\">九</a></div><div "
              "class=\"shareUp\"></div></body></html>";
        const ArticleLinkRule links = rule();
        const MadeArticle made = MakeArticle(reply, {1, placeholder, &links, privateList});
        const QByteArray page = made.page.joined();
        QVERIFY(SavedPageContent(page).startsWith("<div id=\"articlebody\""));
        QVERIFY(SavedPageContent(page).endsWith("</div>"));
        QCOMPARE(LinkedArticleIds(SavedPageContent(page), u"../links/"), QStringList({"blog_8", "blog_9"}));
    }

    // With the choice off (the default), a blog whose articles link one another is saved byte for
    // byte as before, and no forwarding page is made.
    void choiceOffKeepsEveryByte()
    {
        BackupRig rig({.pageSize = 3, .links = true});
        rig.blog.publish(5);
        const QStringList lines = rig.backup();
        QVERIFY2(lines.contains("备份完成！"), qPrintable(lines.join('\n')));
        QVERIFY(rig.pagesAreExact(rig.rows(4, 0), 4));
        QCOMPARE(rig.audit(), QString());
        QVERIFY(!QFileInfo::exists(rig.userFolder() + "/links"));
    }

    // The saved pages link through the forwarding pages, which lead to the copies the backup
    // holds and to the web for the rest; the article that failed first is linked to its copy as
    // soon as a later run saves it, and a run with nothing new touches no forwarding page.
    void forwardingPagesFollowTheBackup()
    {
        BackupRig rig({.pageSize = 3, .links = true});
        rig.blog.publish(5);
        setLocalLinks(rig, true);
        const QByteArray failing = rig.blog.articlePath(2).toUtf8();
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            return r.target == failing ? std::optional(Reply::status_(500, "Internal Server Error")) : std::nullopt;
        });
        QVERIFY(rig.backup().contains("备份完成，但有 1 篇文章未能备份（见上面的说明）。"));
        const QString links = rig.userFolder() + "/links/";
        const QString origin = rig.origin();
        auto web = [&](const QString &id) { return origin + "/s/" + id + ".html"; };
        auto copy = [&](int k) {
            for (const SavedArticle &a : SavedArticles({rig.root.path(), "testblog", "testblog"}))
                if (a.webURL == rig.blog.articleAddress(k, origin))
                    return "../html/" + QString::fromLatin1(QUrl::toPercentEncoding(a.fileName()));
            return QString();
        };

        // Article 3, saved as the 2nd of the run: each of its links as it was written, pointed
        // at the backup.
        QString content = rig.blog.articleContent(3, origin);
        const QString host = origin.mid(7);
        content.replace("href=\"http://blog.sina.com.cn/s/blog_12345678000002.html\"",
                        "href=\"../links/blog_12345678000002.html\"");
        content.replace("HREF='//" + host + "/s/blog_12345678000004.html?tj=1#comments'",
                        "HREF='../links/blog_12345678000004.html#comments'");
        content.replace("href=" + origin + "/s/blog_12345678000001.html#t_1",
                        "href=../links/blog_12345678000001.html#t_1");
        content.replace("href=\"" + origin + "/s/blog_12345678000003.html#part2\"", "href=\"#part2\"");
        content.replace("href=\"http://blog.sina.com.cn/s/blog_4b6b8ac201000003.html\"",
                        "href=\"../links/blog_4b6b8ac201000003.html\"");
        const ExpectedRow row3 = rig.row(3, 2);
        QCOMPARE(readBytes(rig.userFolder() + "/html/" + row3.fileStem + ".html"),
                 expectedArticlePage(content, row3.title));

        // Every saved article, and every article a page links.
        QStringList expectedFiles;
        for (int k : {0, 1, 2, 3, 4, 5})
            expectedFiles << rig.blog.articleId(k) + ".html";
        for (int k : {0, 1, 3, 4})
            expectedFiles << QStringLiteral("blog_4b6b8ac20100%1.html").arg(k, 4, 10, QLatin1Char('0'));
        expectedFiles.sort();
        QCOMPARE(QDir(links).entryList(QDir::Files, QDir::Name), expectedFiles);
        for (int k : {0, 1, 3, 4})
            QCOMPARE(leadsTo(links + rig.blog.articleId(k) + ".html"), copy(k));
        for (int k : {2, 5})
            QCOMPARE(leadsTo(links + rig.blog.articleId(k) + ".html"), web(rig.blog.articleId(k)));
        QCOMPARE(leadsTo(links + "blog_4b6b8ac201000003.html"), web("blog_4b6b8ac201000003"));

        // The next run saves article 2: its forwarding page now leads to its copy.
        rig.blog.setFault({});
        QVERIFY(rig.backup().contains("备份完成！"));
        QCOMPARE(leadsTo(links + rig.blog.articleId(2) + ".html"), copy(2));
        QCOMPARE(leadsTo(links + rig.blog.articleId(5) + ".html"), web(rig.blog.articleId(5)));

        // Nothing new: no forwarding page changes, not even its time.
        QHash<QString, QDateTime> times;
        QHash<QString, QByteArray> bytes;
        for (const QFileInfo &f : QDir(links).entryInfoList(QDir::Files | QDir::Hidden)) {
            times.insert(f.fileName(), f.lastModified());
            bytes.insert(f.fileName(), readBytes(f.filePath()));
        }
        QTest::qWait(20);
        QVERIFY(rig.backup().contains("备份完成！"));
        for (const QFileInfo &f : QDir(links).entryInfoList(QDir::Files | QDir::Hidden)) {
            QCOMPARE(f.lastModified(), times.value(f.fileName()));
            QCOMPARE(readBytes(f.filePath()), bytes.value(f.fileName()));
        }
    }

    // A forwarding page that cannot be written stays as it was, whole; the run says so and ends
    // with the rest done, and the next run that can write it catches up.
    void forwardingPageThatCannotBeWritten()
    {
        BackupRig rig({.pageSize = 3, .links = true});
        rig.blog.publish(4);
        setLocalLinks(rig, true);
        const QByteArray failing = rig.blog.articlePath(1).toUtf8();
        rig.blog.setFault([&](const Request &r) -> std::optional<Reply> {
            return r.target == failing ? std::optional(Reply::status_(500, "Internal Server Error")) : std::nullopt;
        });
        QVERIFY(rig.backup().contains("备份完成，但有 1 篇文章未能备份（见上面的说明）。"));
        const QString links = rig.userFolder() + "/links";
        const QString page = links + "/" + rig.blog.articleId(1) + ".html";
        const QByteArray before = readBytes(page);
        QVERIFY(leadsTo(page).startsWith("http://"));
        const QStringList filesBefore = QDir(links).entryList(QDir::Files | QDir::Hidden, QDir::Name);

        if (!setReadOnly(links, true) || !setReadOnly(page, true))
            QSKIP("cannot make the folder unchangeable here");
        rig.blog.setFault({});
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), "testblog", rig.service(), {.summary = &summary});
        setReadOnly(page, false);
        setReadOnly(links, false);
        // The article saved now, and another blog's article it links.
        QVERIFY2(lines.filter("文章之间的链接没有全部更新：2 个转向页没有写成，下次备份时再试：").size() == 1,
                 qPrintable(lines.join('\n')));
        QCOMPARE(summary.readerCopiesFailed, 1);
        QVERIFY(summary.completed);
        QCOMPARE(readBytes(page), before);
        QCOMPARE(QDir(links).entryList(QDir::Files | QDir::Hidden, QDir::Name), filesBefore);

        QVERIFY(rig.backup().contains("备份完成！"));
        QVERIFY(leadsTo(page).startsWith("../html/"));
        QVERIFY(leadsTo(links + "/blog_4b6b8ac201000001.html").startsWith("http://"));
    }

    // On a disk that fills up half way, each forwarding page is its old bytes or its new ones,
    // never a part, and no part file stays behind.
    void replacementsOnAFullDisk()
    {
        QTemporaryDir root;
        const QString disk = root.filePath("disk");
        QVERIFY(QDir().mkpath(disk));
        if (::mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a small file system here");
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(path.toLocal8Bit().constData(), MNT_DETACH); }
        } unmount{disk};
        const QByteArray old = "<html>old</html>\n";
        for (const QString &name : QStringList{"/a.html", "/b.html", "/c.html"})
            writeBytes(disk + name, old);
        const QByteArray small = "<html>new</html>\n";
        const QByteArray large(40 * 1024, 'x');
        const QList<FileReplacement> replacements = {
            {disk + "/a.html", small}, {disk + "/b.html", large}, {disk + "/c.html", large}, {disk + "/d.html", small}};
        const QList<ReplacementFailure> failed = ReplaceFilesWhole(replacements);
        // Both large ones cannot fit: which of the files fail depends on the order they are
        // written in, but each is whole, and a failure is said for exactly those that are not new.
        QVERIFY(!failed.isEmpty());
        QSet<QString> failedPaths;
        for (const ReplacementFailure &f : failed) {
            failedPaths.insert(f.path);
            QCOMPARE(f.reason, QStringLiteral("无法写入文件（No space left on device）"));
        }
        for (const FileReplacement &r : replacements) {
            const bool existed = !r.path.endsWith("d.html");
            if (failedPaths.contains(r.path)) {
                QCOMPARE(QFileInfo::exists(r.path), existed);
                if (existed)
                    QCOMPARE(readBytes(r.path), old);
            } else {
                QCOMPARE(readBytes(r.path), r.bytes);
            }
        }
        QVERIFY(failedPaths.contains(disk + "/b.html") || failedPaths.contains(disk + "/c.html"));
        const QStringList left = QDir(disk).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(".part").isEmpty(), qPrintable(left.join(' ')));
    }

    // Two rows of the index may name one article (its address in two forms): its forwarding page
    // is then given twice in one batch, and ends as the last one given, whole, without a failure.
    void replacementsOfOneFileTwice()
    {
        QTemporaryDir root;
        const QString path = root.filePath("a.html");
        QList<FileReplacement> replacements;
        for (int i = 0; i < 64; ++i)
            replacements.append({path, QByteArray(1000 + (i % 7) * 3000, char('a' + i % 26))});
        const QList<ReplacementFailure> failed = ReplaceFilesWhole(replacements);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.constFirst().reason));
        QCOMPARE(readBytes(path), replacements.constLast().bytes);
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.html"});
    }

    // A run killed while it wrote the forwarding pages leaves its part files behind; the next run
    // (which holds the blog's lock) takes them away, and its forwarding pages are as ever.
    void leftoverPartFilesAreRemoved()
    {
        BackupRig rig({.pageSize = 3, .links = true});
        rig.blog.publish(3);
        setLocalLinks(rig, true);
        QVERIFY(rig.backup().contains("备份完成！"));
        const QString links = rig.userFolder() + "/links/";
        const QString id = rig.blog.articleId(1);
        for (const QString &part : {"." + id + ".html.4194000.part", QStringLiteral(".quelmark-index.4194000.part")})
            writeBytes(links + part, "<html>half");
        rig.blog.publish(1);
        QVERIFY(rig.backup().contains("备份完成！"));
        const QStringList left = QDir(links).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(".part").isEmpty(), qPrintable(left.join(' ')));
        QVERIFY(leadsTo(links + id + ".html").startsWith("../html/"));
        QVERIFY(leadsTo(links + rig.blog.articleId(3) + ".html").startsWith("../html/"));
    }

    // Pages saved before the choice was on stay as they are; the articles they are get forwarding
    // pages all the same, so the links of pages saved from then on open them. Turned off again,
    // the forwarding pages still follow the backup for the pages that link through them.
    void choiceTurnedOnAndOff()
    {
        BackupRig rig({.pageSize = 3, .links = true});
        rig.blog.publish(3);
        QVERIFY(rig.backup().contains("备份完成！"));
        const QList<ExpectedRow> first = rig.rows(2, 0);
        setLocalLinks(rig, true);
        rig.blog.publish(1);
        QVERIFY(rig.backup().contains("备份完成！"));
        QVERIFY(rig.pagesAreExact(first, 2));
        const QString links = rig.userFolder() + "/links/";
        for (int k : {0, 1, 2, 3})
            QVERIFY(leadsTo(links + rig.blog.articleId(k) + ".html").startsWith("../html/"));
        QVERIFY(leadsTo(links + rig.blog.articleId(4) + ".html").startsWith("http://"));

        setLocalLinks(rig, false);
        rig.blog.publish(1);
        QVERIFY(rig.backup().contains("备份完成！"));
        QVERIFY(rig.pagesAreExact(rig.rows(4, 4), 4));
        QVERIFY(leadsTo(links + rig.blog.articleId(4) + ".html").startsWith("../html/"));
        QVERIFY(!QFileInfo::exists(links + rig.blog.articleId(5) + ".html"));
    }
};

QTEST_GUILESS_MAIN(TestLocalLinks)
#include "tst_locallinks.moc"
