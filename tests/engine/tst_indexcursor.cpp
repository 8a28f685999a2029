#include "BackupRig.h"
#include "Catalogue.h"
#include "ForwardingPage.h"
#include "IndexCursor.h"
#include "LocalLinks.h"
#include "ProfileFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray sha1Hex(QByteArrayView bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex(); }

// A mark as the version before this one wrote it: the size and the hash of the 4 KB before it.
QByteArray formerMark(QByteArrayView index)
{
    const qsizetype from = qMax<qsizetype>(0, index.size() - 4096);
    return QByteArray::number(index.size()) + ' ' + sha1Hex(index.sliced(from)) + '\n';
}

// The catalogue's manifest in bytes as the version before this one wrote it: its form's name,
// the index page marked by its size and the hash of its last 4 KB, the hash of its own fields.
QByteArray formerManifest(const QByteArray &manifest, QByteArrayView index)
{
    const QByteArray head = "quelmarkCatalogue.parts(", foot = ");\n";
    QJsonObject object = QJsonDocument::fromJson(manifest.sliced(head.size()).chopped(foot.size())).object();
    object.remove(u"index"_s);
    object.remove(u"check"_s);
    const QList<QByteArray> mark = formerMark(index).trimmed().split(' ');
    object.insert(u"format"_s, u"quelmark-catalogue 2"_s);
    object.insert(u"indexBytes"_s, mark[0].toLongLong());
    object.insert(u"indexTail"_s, QString::fromLatin1(mark[1]));
    object.insert(u"check"_s, QString::fromLatin1(sha1Hex(QJsonDocument(object).toJson(QJsonDocument::Compact))));
    return head + QJsonDocument(object).toJson(QJsonDocument::Compact) + foot;
}

// Every file under folder by its path in it, hidden ones too; in the catalogue's manifest the
// change times it keeps of its data files and of the article folder, and the hash of its own
// fields (which holds them) are left out when comparable, as no two makings share them.
QMap<QString, QByteArray> filesIn(const QString &folder, bool comparable = true)
{
    QMap<QString, QByteArray> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        QByteArray bytes = readBytes(path);
        if (comparable && path.endsWith(u"/parts.js"_s))
            bytes = QString::fromUtf8(bytes)
                        .remove(QRegularExpression(u"\"(time|pagesTime|check)\":(-?[0-9]+|\"[0-9a-f]+\")"_s))
                        .toUtf8();
        files.insert(QDir(folder).relativeFilePath(path), bytes);
    }
    return files;
}

}  // namespace

class TestIndexCursor : public QObject {
    Q_OBJECT
private slots:
    // What a copy is given of an index page since its mark, however the page changed since.
    void rowsSinceAMark_data()
    {
        QTest::addColumn<QByteArray>("marked");  // the page when marked
        QTest::addColumn<QByteArray>("now");     // the page now
        QTest::addColumn<bool>("former");        // the mark as the version before wrote it
        QTest::addColumn<bool>("appended");
        QTest::addColumn<QByteArray>("rows");
        const QByteArray early = QByteArray(10'000, 'a') + "<table>1</table>";
        const QByteArray block = "<table>2</table>";
        QByteArray editedEarly = early;
        editedEarly[5] = 'b';  // far before the last 4 KB
        QTest::newRow("a block appended") << early << early + block << false << true << block;
        QTest::newRow("nothing new") << early << early << false << true << QByteArray();
        QTest::newRow("cut") << early << early.chopped(3) << false << false << early.chopped(3);
        QTest::newRow("its last byte changed")
            << early << early.chopped(1) + "X" + block << false << false << early.chopped(1) + "X" + block;
        QTest::newRow("edited far from its end")
            << early << editedEarly + block << false << false << editedEarly + block;
        QTest::newRow("replaced by another") << early << block << false << false << block;
        QTest::newRow("first made") << QByteArray() << block << false << true << block;
        // Pages of several of the stretches the mark's hash is chained over, a mark at a stretch's
        // end among them.
        const QByteArray big = QByteArray(3 * IndexMark::chainBytes + 5, 'c');
        QByteArray editedBig = big;
        editedBig[IndexMark::chainBytes + 7] = 'd';
        const QByteArray stretch = QByteArray(IndexMark::chainBytes, 'e');
        QTest::newRow("a big page appended") << big << big + block << false << true << block;
        QTest::newRow("a big page edited in its second stretch")
            << big << editedBig + block << false << false << editedBig + block;
        QTest::newRow("a mark at a stretch's end") << stretch << stretch + block << false << true << block;
        QTest::newRow("a mark at a stretch's end, its last byte changed")
            << stretch << stretch.chopped(1) + "f" + block << false << false << stretch.chopped(1) + "f" + block;
        QTest::newRow("an earlier version's mark, appended") << early << early + block << true << true << block;
        QTest::newRow("an earlier version's mark, cut")
            << early << early.chopped(3) << true << false << early.chopped(3);
    }
    void rowsSinceAMark()
    {
        QFETCH(QByteArray, marked);
        QFETCH(QByteArray, now);
        QFETCH(bool, former);
        QFETCH(bool, appended);
        QFETCH(QByteArray, rows);
        QTemporaryDir root;
        const BackupLayout layout{root.path(), u"testblog"_s, u"testblog"_s};
        QVERIFY(QDir().mkpath(layout.userFolder()));
        writeBytes(layout.indexPage(), marked);
        QByteArray markText;
        {
            const BackupIndex before(layout);
            markText = former ? formerMark(marked) : IndexMarkText(before.end());
            const QRegularExpression form(u"^rows %1 [0-9a-f]{40}\n$"_s.arg(marked.size()));
            QVERIFY2(former || form.match(QString::fromLatin1(markText)).hasMatch(), markText.constData());
        }
        writeBytes(layout.indexPage(), now);
        const BackupIndex index(layout);
        const std::optional<IndexMark> mark = ParseIndexMark(markText);
        QVERIFY(mark);
        const RowsSince since = index.since(mark);
        QCOMPARE(since.appended, appended);
        QCOMPARE(since.rows.toByteArray(), rows);
        // Without a mark, every row.
        QCOMPARE(index.since(std::nullopt).appended, false);
        QCOMPARE(index.since(std::nullopt).rows.toByteArray(), now);
    }

    void marksThatAreNone_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no hash") << QByteArray("rows 12\n");
        QTest::newRow("short hash") << QByteArray("rows 12 abc\n");
        QTest::newRow("capital hex") << QByteArray("rows 12 " + QByteArray(40, 'A') + '\n');
        QTest::newRow("negative size") << QByteArray("rows -1 " + QByteArray(40, 'a') + '\n');
        QTest::newRow("another word") << QByteArray("bytes 12 " + QByteArray(40, 'a') + '\n');
    }
    void marksThatAreNone()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!ParseIndexMark(text));
    }

    // A backup whose catalogue and links the version before this one made (their marks of
    // the index page by its last 4 KB) is brought up to date by the first run of this one as it
    // would be had this version made them: the catalogue's data files it had are kept, the new
    // articles added, every file byte for byte what this version makes, and nothing said about
    // mending.
    void backupOfTheFormerVersionGoesOn()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        const QString config = rig.root.filePath(u"config.ini"_s);
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"localLinks"_s, u"1"_s).ok());
        rig.blog.publish(6);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        const QMap<QString, QByteArray> first = filesIn(rig.userFolder(), false);
        const QByteArray madeManifest = readBytes(rig.userFolder() + u"/catalogue/parts.js"_s);
        const QByteArray configFirst = readBytes(config);

        // What this version makes of two articles more, from its own files: a data file of its
        // own beside the first run's.
        rig.blog.publish(2);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        const QMap<QString, QByteArray> expected = filesIn(rig.userFolder());
        QVERIFY(expected.contains(u"catalogue/data-000001.js"_s));
        QVERIFY(expected.contains(u"catalogue/data-000003.js"_s));

        // The backup after the first run again, its marks as the version before wrote them.
        QVERIFY(QDir(rig.userFolder()).removeRecursively());
        writeBytes(config, configFirst);
        const QByteArray index = first.value(u"testblog.html"_s);
        for (auto file = first.cbegin(); file != first.cend(); ++file) {
            const QString path = rig.userFolder() + u'/' + file.key();
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            writeBytes(path, file.value());
        }
        writeBytes(rig.userFolder() + u"/catalogue/parts.js"_s, formerManifest(madeManifest, index));
        writeBytes(rig.userFolder() + u"/links/.quelmark-index"_s, formerMark(index));
        const QStringList lines = rig.backup();
        QVERIFY2(lines.contains(u"备份完成！"_s), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.filter(u"修好"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        const QMap<QString, QByteArray> after = filesIn(rig.userFolder());
        QCOMPARE(after.keys(), expected.keys());
        for (const QString &name : expected.keys())
            QVERIFY2(after[name] == expected[name], qPrintable(name + u"\n"_s + QString::fromUtf8(after[name])));
    }
    // An index page that cannot be read (a folder or a link in its place) fails the run with one
    // line, and no copy is made from it: the catalogue, the links, the e-book and the export stay as they were,
    // byte for byte. With the page back, the next run goes on.
    void indexPageThatCannotBeRead_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("why");
        QTest::newRow("a folder") << true << u"Is a directory"_s;
        QTest::newRow("a link to the page") << false << u"它是符号链接"_s;
    }
    void indexPageThatCannotBeRead()
    {
        QFETCH(bool, folder);
        QFETCH(QString, why);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        const QString config = rig.root.filePath(u"config.ini"_s);
        for (const QString &key : {u"localLinks"_s, u"epub"_s, u"wordpress"_s})
            QVERIFY(WriteProfileString(config, u"testblog"_s, key, u"1"_s).ok());
        rig.blog.publish(6);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        const QString index = rig.userFolder() + u"/testblog.html"_s;
        const QString aside = rig.root.filePath(u"testblog.html"_s);
        QVERIFY(QFile::rename(index, aside));
        QVERIFY(folder ? QDir().mkdir(index) : QFile::link(aside, index));
        const QMap<QString, QByteArray> before = filesIn(rig.userFolder(), false);
        QVERIFY(before.contains(u"testblog.epub"_s) && before.contains(u"testblog.wordpress.xml"_s));

        rig.blog.publish(1);
        const QStringList lines = rig.backup();
        QCOMPARE(lines, QStringList{u"备份失败：无法打开索引页 %1（%2）"_s.arg(index, why)});
        QCOMPARE(filesIn(rig.userFolder(), false), before);

        QVERIFY(folder ? QDir().rmdir(index) : QFile::remove(index));
        QVERIFY(QFile::rename(aside, index));
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        QVERIFY(readBytes(rig.userFolder() + u"/testblog.wordpress.xml"_s)
                    .contains(rig.blog.articleAddress(6, rig.origin()).toUtf8()));
    }
    // A row edited by hand so that its link leads out of the article folder names no saved page:
    // what the link leads to goes into no copy (the catalogue's search text, the export).
    void rowLeadingOutOfTheBackup()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        const QString config = rig.root.filePath(u"config.ini"_s);
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"wordpress"_s, u"1"_s).ok());
        rig.blog.publish(3);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        // A page beside the backup, as a saved page reads, its words found nowhere else.
        const QString saved = rig.userFolder() + u"/html/"_s + rig.articleFiles().first();
        writeBytes(rig.root.filePath(u"outside.html"_s), readBytes(saved).replace("篇文章的正文", "篇outsideWords"));
        const QString index = rig.userFolder() + u"/testblog.html"_s;
        QByteArray page = readBytes(index);
        const qsizetype end = page.lastIndexOf("</table>");
        page.insert(
            end,
            u"<tr><td><a href=\"%1/s/blog_0000000000000099.html\" target=_blank>[原网页]</a></td>"
            "<td><a href=\"html/../../outside.html\" target=_blank>9 outside</a></td></tr>\r\n"_s.arg(rig.origin())
                .toUtf8());
        writeBytes(index, page);

        rig.blog.publish(1);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        QVERIFY(readBytes(rig.userFolder() + u"/testblog.wordpress.xml"_s)
                    .contains(rig.blog.articleAddress(3, rig.origin()).toUtf8()));
        for (const auto &[name, bytes] : filesIn(rig.userFolder()).asKeyValueRange())
            QVERIFY2(!bytes.contains("outsideWords"), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestIndexCursor)
#include "tst_indexcursor.moc"
