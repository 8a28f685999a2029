#include "ArticleImages.h"
#include "BackupRig.h"
#include "ImageReferences.h"
#include "ProfileFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

namespace {

const QString stamp = BackupRig::stamp;

// Turns the blog's pictures on or off as `quelmark-cli --images` / `--no-images` leave it.
void setImages(const BackupRig &rig, const QString &value)
{
    // The setting lives in the blog's own section of config.ini, so it has to be written before
    // the run that is to obey it.
    QVERIFY(WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", value).ok());
}

// The picture files of the rig's backup.
QStringList pictureFiles(const BackupRig &rig)
{
    // Hidden files are listed too, so that a leftover under a hidden name would also upset the
    // counts and comparisons. The list comes sorted by name, which lets a caller compare it with a
    // sorted list.
    return QDir(rig.userFolder() + "/images").entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Checks that the saved page of article k (as the n-th of its run) is the page without
// pictures but for the src of each picture that arrived, which names a file of the picture
// folder holding the bytes served for it; failing names pictures that were served but could
// not arrive. Returns the file of each picture that arrived.
QHash<QString, QString> checkPage(const BackupRig &rig, int k, int n, const QSet<QString> &failing = {})
{
    // k picks the article in the blog and n is its number within its run. They move in opposite
    // directions: with four new articles, k = 3 has n = 1 and k = 0 has n = 4.
    const ExpectedRow row = rig.row(k, n);
    const QString saved = QString::fromUtf8(readBytes(rig.userFolder() + "/html/" + row.fileStem + ".html"));
    QString expected = QString::fromUtf8(expectedArticlePage(rig.blog.articleContent(k, rig.origin()), row.title));
    // Each picture that arrived, in the order they stand, has a local src in its place.
    static const QRegularExpression local(QStringLiteral(R"(\.\./images/([0-9a-f]{32}\.(?:jpg|png|gif|webp|bmp)))"));
    // Only these five endings count as local here. A picture stored under "svg" or "img" would
    // stay unmasked, and the page would be reported as not as expected.
    QStringList names;
    for (auto m = local.globalMatch(saved); m.hasNext();)
        names.append(m.next().captured(1));
    // File names can't be predicted here, so both sides get "@" in place of a local src: the saved
    // page now, the expected one picture by picture in the loop. Everything else must then match
    // to the character.
    QString masked = saved;
    masked.replace(local, QStringLiteral("@"));
    QHash<QString, QString> files;
    int i = 0;
    qsizetype from = 0;
    for (const SyntheticBlog::Picture &p : rig.blog.pictures(k, rig.origin())) {
        // p.src is the text that stands in the page, while p.requested is the address that is
        // asked for. The two can differ, for instance when the src holds character references.
        const qsizetype at = expected.indexOf(p.src, from);
        if (at < 0) {
            qWarning("article %d does not name %s", k, qPrintable(p.src));
            return {};
        }
        // The search goes on just behind this match, so a src that occurs twice is found at its
        // second place the next time. One character is enough even after the replacement below,
        // because "@" is one character long.
        from = at + 1;
        if (!p.arrives || failing.contains(p.requested))
            continue;
        // A picture that did not arrive has skipped this, so its web address stays in the expected
        // page and must still be in the saved one.
        expected.replace(at, p.src.size(), QStringLiteral("@"));
        // Names are taken in page order, one for each picture that arrived. If the page has too
        // few local links, value() gives an empty name instead of reading past the end of the
        // list.
        const QString name = names.value(i++);
        // The served bytes are derived again from the path and query that remain once the origin
        // is cut off.
        const QByteArray served = SyntheticBlog::pictureBytes(p.requested.mid(rig.origin().size()));
        if (readBytes(rig.userFolder() + "/images/" + name) != served) {
            qWarning("the file of %s does not hold its bytes", qPrintable(p.requested));
            return {};
        }
        files.insert(p.requested, name);
    }
    // The count catches local links beyond those the arrived pictures account for.
    if (masked != expected || i != names.size()) {
        qWarning("the page of article %d is not as expected:\n%s", k, qPrintable(saved));
        return {};
    }
    // An empty hash also stands for failure, so callers require a non-empty one. That works only
    // for articles with at least one picture that arrives.
    return files;
}

}  // namespace

class TestImages : public QObject {
    Q_OBJECT
private slots:
    // Covers what counts as a picture: an img tag whose first src, in any case and with or without
    // quotes, is an absolute http address.
    void findsThePicturesOfABody_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<QStringList>("values");     // each src value, as it stands
        QTest::addColumn<QStringList>("addresses");  // the address each one names
        QTest::newRow("double quotes") << R"(<p><img src="http://a/1.jpg" alt="x" /></p>)"
                                       << QStringList{"http://a/1.jpg"} << QStringList{"http://a/1.jpg"};
        QTest::newRow("single quotes, capitals, blanks")
            << "<IMG alt='y' SRC \t= \n'HTTP://a/2.png'>" << QStringList{"HTTP://a/2.png"}
            << QStringList{"HTTP://a/2.png"};
        QTest::newRow("bare value") << "<img src=http://a/3.gif alt=z>" << QStringList{"http://a/3.gif"}
                                    << QStringList{"http://a/3.gif"};
        // The value keeps its references as written, since its position and length refer to the
        // markup, while the address has them decoded: "&amp;", "&#38;" and "&#x26;" all become
        // "&".
        QTest::newRow("references") << R"(<img src="http://a/4.jpg&amp;690&#38;b&#x26;c&lt;">)"
                                    << QStringList{"http://a/4.jpg&amp;690&#38;b&#x26;c&lt;"}
                                    << QStringList{"http://a/4.jpg&690&b&c<"};
        QTest::newRow("other schemes and relative addresses")
            << R"(<img src="https://a/5.jpg"><img src="data:image/png;base64,AA"><img src="/6.jpg"><img src="//a/7.jpg">)"
            << QStringList{} << QStringList{};
        QTest::newRow("real_src, data-src and a second src are not src")
            << R"(<img real_src="http://a/r.jpg" data-src="http://a/d.jpg" src="http://a/8.jpg" src="http://a/9.jpg">)"
            << QStringList{"http://a/8.jpg"} << QStringList{"http://a/8.jpg"};
        QTest::newRow("not an img tag") << R"(<imgx src="http://a/1"><a src="http://a/2"><iframe src="http://a/3">)"
                                        << QStringList{} << QStringList{};
        QTest::newRow("src inside another attribute's value")
            << R"(<img alt="src=http://a/x" src="http://a/10.jpg">)" << QStringList{"http://a/10.jpg"}
            << QStringList{"http://a/10.jpg"};
        QTest::newRow("unclosed value") << R"(<img src="http://a/11.jpg>text)" << QStringList{} << QStringList{};
        QTest::newRow("inside an album link")
            << R"(<a href="http://photo.blog.sina.com.cn/x"><img src="http://a/12.jpg" /></a>)"
            << QStringList{"http://a/12.jpg"} << QStringList{"http://a/12.jpg"};
    }
    void findsThePicturesOfABody()
    {
        QFETCH(QString, markup);
        QFETCH(QStringList, values);
        QFETCH(QStringList, addresses);
        QStringList gotValues, gotAddresses;
        for (const ImageRef &ref : FindImages(markup)) {
            gotValues.append(markup.mid(ref.valueStart, ref.valueLength));
            gotAddresses.append(ref.address);
        }
        QCOMPARE(gotValues, values);
        QCOMPARE(gotAddresses, addresses);
    }

    // A known signature wins over the declared type, as the JPEG sent as text/html shows. Without
    // one, an image type decides: "svg" for SVG, whatever its case or parameters, and "img" for
    // other types. An empty ending means the reply is no picture, which includes an empty body of
    // type image/jpeg.
    void picturesAreKnownBySignatureOrType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("ending");
        QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF\xE0rest") << QByteArray("text/html") << "jpg";
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n") << QByteArray() << "png";
        QTest::newRow("GIF87a") << QByteArray("GIF87a..") << QByteArray("application/octet-stream") << "gif";
        QTest::newRow("GIF89a") << QByteArray("GIF89a..") << QByteArray() << "gif";
        // The length is given because the bytes contain zeros, at which a plain string literal
        // would be cut off. "RIFF" alone proves nothing: the four bytes after the size tell WebP
        // from the WAVE row below.
        QTest::newRow("WebP") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) << QByteArray() << "webp";
        QTest::newRow("BMP") << QByteArray("BM\x46\0\0\0", 6) << QByteArray() << "bmp";
        QTest::newRow("RIFF of another kind")
            << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << QByteArray("audio/wav") << "";
        QTest::newRow("SVG by its type") << QByteArray("<svg/>") << QByteArray("Image/SVG+XML; charset=utf-8") << "svg";
        QTest::newRow("another image type") << QByteArray("....") << QByteArray("image/avif") << "img";
        QTest::newRow("a page") << QByteArray("<html>") << QByteArray("text/html") << "";
        QTest::newRow("no type, no signature") << QByteArray("GIF8") << QByteArray() << "";
        QTest::newRow("empty image reply") << QByteArray() << QByteArray("image/jpeg") << "";
    }
    void picturesAreKnownBySignatureOrType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, ending);
        QCOMPARE(ImageFileExtension(bytes, contentType), ending);
    }

    // Every picture that arrives is saved once and linked from its page; every one that does not
    // keeps its web address and has a log line; a later run fetches none that is on disk.
    void picturesOfABackup()
    {
        BackupRig rig({.pageSize = 3, .pictures = true});
        rig.blog.publish(4);
        setImages(rig, "1");
        ServiceSettings service = rig.service();
        service.limits.maxBodyBytes = 200 * 1024;  // below the big picture, above every page
        const QString pics = rig.origin() + "/pics/";
        const QStringList lines = runBackup(rig.root.path(), "testblog", service, {.lines = 4 + 3 + 2});

        QCOMPARE(lines.size(), 9);
        for (int k = 3, n = 1; k >= 0; --k, ++n)
            QVERIFY2(lines.contains(rig.row(k, n).title), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("3 图片下载失败：" + pics + "missing.jpg（HTTP 状态码 404）"));
        QVERIFY(lines.contains("3 图片下载失败：" + pics + "page.jpg（回复不是图片：Content-Type text/html）"));
        QVERIFY(lines.contains("2 图片下载失败：" + pics + "big.png（回复大于 204800 字节）"));
        QCOMPARE(lines.filter("图片下载失败").size(), 3);
        QVERIFY(lines.contains("有 3 张图片未能下载，页面中保留了它们的网络地址。"));
        QCOMPARE(lines.last(), QStringLiteral("备份完成，但有 3 张图片未能下载（见上面的说明）。"));
        // The articles count as saved: every row, and the stop address moves on.
        QCOMPARE(rig.index(), expectedIndexBlock("testblog", stamp, rig.rows(3, 0)).toUtf8());
        QCOMPARE(rig.stop(), rig.blog.newestAddress(rig.origin()));

        QHash<QString, QString> files;
        for (int k = 3, n = 1; k >= 0; --k, ++n) {
            const QHash<QString, QString> page = checkPage(rig, k, n);
            QVERIFY2(!page.isEmpty(), qPrintable(QString::number(k)));
            for (auto f = page.begin(); f != page.end(); ++f) {
                QVERIFY(files.value(f.key(), f.value()) == f.value());  // a shared picture, one file
                files.insert(f.key(), f.value());
            }
        }
        // 6 pictures of each article's own and the one they share; nothing else in the folder.
        QCOMPARE(files.size(), 4 * 6 + 1);
        QStringList names = files.values();
        names.sort();
        QCOMPARE(pictureFiles(rig), names);

        // Each picture asked once, by an article that shows it, with exactly the usual headers.
        QHash<QString, int> asked;
        for (const Request &r : rig.server.requests()) {
            if (!SyntheticBlog::isPictureRequest(r))
                continue;
            ++asked[QString::fromUtf8(r.target)];
            const QString referer = QString::fromLatin1(r.header("Referer"));
            bool shown = false;
            for (int k = 0; k < 4; ++k) {
                if (rig.blog.articleAddress(k, rig.origin()) == referer) {
                    for (const SyntheticBlog::Picture &p : rig.blog.pictures(k, rig.origin()))
                        shown = shown || p.requested == rig.origin() + QString::fromUtf8(r.target);
                }
            }
            QVERIFY2(shown, r.raw.constData());
            QCOMPARE(r.raw, expectedRequest(r.target, rig.server.port(), referer.toLatin1()));
        }
        QCOMPARE(asked.size(), 4 * 6 + 1 + 3);
        for (auto a = asked.begin(); a != asked.end(); ++a)
            QVERIFY2(a.value() == 1, qPrintable(a.key()));
        QCOMPARE(asked.value("/pics/ent1.jpg?w=690&h=1"), 1);  // the reference decoded

        // A later run fetches the pictures of its new articles, none that is on disk.
        rig.server.clearRequests();
        rig.blog.publish(1);
        const QStringList later = runBackup(rig.root.path(), "testblog", service, {.lines = 2});
        QCOMPARE(later, (QStringList{rig.row(4, 1).title, "备份完成！"}));
        QStringList targets;
        for (const Request &r : rig.server.requests()) {
            if (SyntheticBlog::isPictureRequest(r))
                targets.append(QString::fromUtf8(r.target));
        }
        targets.sort();
        QCOMPARE(targets,
                 (QStringList{"/pics/album4.jpg", "/pics/direct4.png", "/pics/ent4.jpg?w=690&h=1", "/pics/lazy4.jpg",
                              "/pics/rel4.gif", "/pics/upper4.webp"}));
        QVERIFY(!checkPage(rig, 4, 1).isEmpty());
        QCOMPARE(pictureFiles(rig).size(), 4 * 6 + 1 + 6);
    }

    // With the choice off, a blog with pictures is backed up as it always was.
    void choiceOffFetchesNoPicture_data()
    {
        QTest::addColumn<QString>("images");
        QTest::newRow("never chosen") << QString();
        QTest::newRow("turned off") << "0";
    }
    void choiceOffFetchesNoPicture()
    {
        QFETCH(QString, images);
        BackupRig rig({.pictures = true});
        rig.blog.publish(3);
        // A null string leaves the setting out of config.ini altogether, which is a different case
        // from a stored "0".
        if (!images.isNull())
            setImages(rig, images);
        const QStringList lines = rig.backup("testblog", {.lines = 4});
        QCOMPARE(lines.size(), 4);
        for (int k = 2, n = 1; k >= 0; --k, ++n) {
            const ExpectedRow row = rig.row(k, n);
            QCOMPARE(readBytes(rig.userFolder() + "/html/" + row.fileStem + ".html"),
                     expectedArticlePage(rig.blog.articleContent(k, rig.origin()), row.title));
        }
        for (const Request &r : rig.server.requests())
            QVERIFY(!SyntheticBlog::isPictureRequest(r));
        // Not even an empty picture folder may be created.
        QVERIFY(!QFileInfo::exists(rig.userFolder() + "/images"));
    }

    // A picture whose reply breaks off or falls silent fails alone, and the run ends.
    void faultsOfAPictureReply_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("reset mid-body") << 0 << "";
        QTest::newRow("silent past the stall bound") << 1 << "";
        QTest::newRow("a reply that never ends") << 2 << "回复大于 204800 字节";
    }
    void faultsOfAPictureReply()
    {
        QFETCH(int, fault);
        QFETCH(QString, reason);
        BackupRig rig({.pictures = true});
        rig.tamper = [fault](const Request &r, Reply &reply) {
            if (!r.target.startsWith("/pics/lazy"))
                return;
            if (fault == 0)
                reply.resetAfter = 10;
            else if (fault == 1)
                reply.silentMs = 2500;
            else
                reply.endless = true;
        };
        rig.blog.publish(1);
        setImages(rig, "1");
        ServiceSettings service = rig.service();
        service.limits.maxBodyBytes = 200 * 1024;
        const QStringList lines = runBackup(rig.root.path(), "testblog", service, {.lines = 4});
        const QString failed = "1 图片下载失败：" + rig.origin() + "/pics/lazy0.jpg（";
        QCOMPARE(lines.filter(failed).size(), 1);
        if (!reason.isEmpty())
            QVERIFY(lines.contains(failed + reason + "）"));
        QCOMPARE(lines.last(), QStringLiteral("备份完成，但有 1 张图片未能下载（见上面的说明）。"));
        QCOMPARE(lines.size(), 4);
        QVERIFY(!checkPage(rig, 0, 1, {rig.origin() + "/pics/lazy0.jpg"}).isEmpty());
        QCOMPARE(pictureFiles(rig).size(), 6);  // the one that failed left nothing
    }
};

QTEST_GUILESS_MAIN(TestImages)
#include "tst_images.moc"
