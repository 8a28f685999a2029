#include "BackupRig.h"
#include "Catalogue.h"
#include "CatalogueRecord.h"
#include "ImageReferences.h"
#include "ProfileFile.h"
#include "SavedArticles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// The service answering nothing but errors.
std::optional<Reply> down()
{
    Reply reply;
    reply.status = 500;
    reply.reason = "Down";
    return reply;
}

const QString manifestHead = u"quelmarkCatalogue.parts("_s;

// What a hand does to a file of the backup.
enum class Damage { removed, written, byteFlipped, byteFlippedTimesKept, emptied };

// The catalogue's data as a page would load it: the manifest's files, each checked against
// the sizes the manifest names, their records in order. Empty with a failure when the data is
// not whole.
struct Loaded {
    QJsonObject manifest;
    QList<QJsonArray> records;
    QList<qint64> partCounts;
    QString failure;
};

Loaded load(const QString &userFolder)
{
    Loaded loaded;
    const QByteArray m = readBytes(userFolder + u"/catalogue/parts.js"_s);
    if (!m.startsWith(manifestHead.toUtf8()) || !m.endsWith(");\n")) {
        loaded.failure = u"no manifest"_s;
        return loaded;
    }
    loaded.manifest = QJsonDocument::fromJson(m.mid(manifestHead.size(), m.size() - manifestHead.size() - 3)).object();
    // The rows, then the texts of the same records.
    QList<QJsonArray> texts;
    for (const auto &[list, head] : {std::pair{u"parts"_s, QByteArray("quelmarkCatalogue.add([\n")},
                                     std::pair{u"texts"_s, QByteArray("quelmarkCatalogue.text([\n")}}) {
        for (const QJsonValue &part : loaded.manifest.value(list).toArray()) {
            const QString file = userFolder + u"/catalogue/"_s + part[u"file"_s].toString();
            const QByteArray bytes = readBytes(file);
            if (bytes.size() != part[u"bytes"_s].toInteger() || !bytes.startsWith(head) || !bytes.endsWith("]);\n")) {
                loaded.failure = u"damaged "_s + file;
                return loaded;
            }
            QList<QByteArray> lines = bytes.split('\n');
            lines = lines.mid(1, lines.size() - 3);  // head, foot, the empty piece after the foot
            for (const QByteArray &line : lines) {
                if (!line.endsWith(','))
                    loaded.failure = u"line without its comma"_s;
                // A text line is one JSON string: read as the one element of an array.
                const QJsonArray value
                    = QJsonDocument::fromJson(list == u"parts"_s ? line.chopped(1) : '[' + line.chopped(1) + ']')
                          .array();
                (list == u"parts"_s ? loaded.records : texts).append(value);
            }
            if (list == u"parts"_s)
                loaded.partCounts.append(lines.size());
            if (lines.size() != part[u"count"_s].toInteger())
                loaded.failure = u"count"_s;
        }
    }
    if (texts.size() != loaded.records.size())
        loaded.failure = u"%1 texts for %2 rows"_s.arg(texts.size()).arg(loaded.records.size());
    else {
        for (qsizetype i = 0; i < texts.size(); ++i)
            loaded.records[i].append(texts[i][0]);
    }
    return loaded;
}

struct Snapshot {
    QStringList names;
    QList<QByteArray> bytes;
    QList<QDateTime> times;
    bool operator==(const Snapshot &) const = default;
};

// Every file of the catalogue: names, bytes and change times.
Snapshot snapshot(const QString &userFolder)
{
    Snapshot s;
    QStringList files{u"catalogue.html"_s};
    for (const QString &name : QDir(userFolder + u"/catalogue"_s).entryList(QDir::Files | QDir::Hidden))
        files.append(u"catalogue/"_s + name);
    for (const QString &name : files) {
        s.names.append(name);
        s.bytes.append(readBytes(userFolder + u'/' + name));
        s.times.append(QFileInfo(userFolder + u'/' + name).lastModified());
    }
    return s;
}

// The catalogue's files by name (the page and its folder), their bytes; in the manifest, the
// change times it keeps of its data files are left out, as no two makings share them (and so is
// its hash of its own fields, which holds them).
using CatalogueFilesNow = QMap<QString, QByteArray>;
CatalogueFilesNow catalogueFiles(const QString &userFolder)
{
    CatalogueFilesNow files;
    files.insert(u"catalogue.html"_s, readBytes(userFolder + u"/catalogue.html"_s));
    for (const QString &name : QDir(userFolder + u"/catalogue"_s).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readBytes(userFolder + u"/catalogue/"_s + name));
    return files;
}
QByteArray withoutTimes(QByteArray manifest)
{
    return QString::fromUtf8(manifest)
        .remove(QRegularExpression(u"\"time\":-?[0-9]+"_s))
        .remove(QRegularExpression(u"\"check\":\"[0-9a-f]+\""_s))
        .toUtf8();
}
void putBack(const QString &userFolder, const CatalogueFilesNow &files)
{
    QDir(userFolder + u"/catalogue"_s).removeRecursively();
    QFile::remove(userFolder + u"/catalogue.html"_s);
    for (auto it = files.begin(); it != files.end(); ++it) {
        QDir().mkpath(userFolder + u"/catalogue"_s);
        writeBytes(userFolder + (it.key() == u"catalogue.html"_s ? u"/"_s : u"/catalogue/"_s) + it.key(), it.value());
    }
}

}  // namespace

Q_DECLARE_METATYPE(Damage)

// The catalogue's data, as the catalogue page loads it, after whole runs against a synthetic
// blog whose pages carry dates, categories and tags.
class TestCatalogue : public QObject {
    Q_OBJECT

    // Empty when the data holds every article of the backup once, each with what its heading
    // block and body show; otherwise what is wrong.
    static QString audit(const BackupRig &rig, const Loaded &loaded)
    {
        if (!loaded.failure.isEmpty())
            return loaded.failure;
        const BackupLayout layout{rig.root.path(), u"testblog"_s, u"testblog"_s};
        const QList<SavedArticle> saved = SavedArticles(layout);
        if (saved.size() != loaded.records.size())
            return u"%1 records for %2 articles"_s.arg(loaded.records.size()).arg(saved.size());
        for (const SavedArticle &article : saved) {
            int k = -1;
            for (int i = 0; i < rig.blog.articleCount(); ++i) {
                if (rig.blog.articleAddress(i, rig.origin()) == article.webURL)
                    k = i;
            }
            if (k < 0)
                return u"an article the blog does not have: "_s + article.webURL;
            const SyntheticBlog::CatalogueHeading h = SyntheticBlog::catalogueHeading(k);
            QJsonArray expected;
            for (const QJsonValue &v :
                 {QJsonValue(h.time),
                  QJsonValue(DecodeCharacterReferences(rig.blog.articleTitle(k).remove(u"&nbsp;"_s))),
                  QJsonValue(article.fileName()), QJsonValue(article.webURL), QJsonValue(h.category),
                  QJsonValue(QJsonArray::fromStringList(h.tags))})
                expected.append(v);
            int found = 0;
            for (const QJsonArray &r : loaded.records) {
                if (r[3] != article.webURL)
                    continue;
                ++found;
                for (int i = 0; i < expected.size(); ++i) {
                    if (r[i] != expected[i])
                        return u"article %1 field %2: %3"_s.arg(k).arg(i).arg(
                            QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
                }
                if (!r[6].toString().startsWith(u"这是第%1篇文章的正文。"_s.arg(k)))
                    return u"article %1 text: %2"_s.arg(k).arg(r[6].toString());
            }
            if (found != 1)
                return u"article %1 has %2 records"_s.arg(k).arg(found);
        }
        return {};
    }

private slots:
    // What comes from the network can end neither the script nor a line of it, and reads back
    // as it was.
    void recordLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("end of script") << u"</script><script>window.ran=1</script>"_s;
        QTest::newRow("markup and references") << u"<IMG SRC=x onerror=alert(1)> &amp; &lt;"_s;
        QTest::newRow("line separators") << u"a\u2028b\u2029c"_s;
        QTest::newRow("quotes, backslash, controls") << u"\"'\\\n\t\x01 \U0001F600 汉字"_s;
        QTest::newRow("comment openers") << u"<!-- -->"_s;
    }
    void recordLine()
    {
        QFETCH(QString, text);
        const CatalogueRecord record{
            u"2009-11-10 15:51:10"_s, text, text + u".html"_s, u"http://x/"_s, text, {text, text}, text};
        const QByteArray row = CatalogueRowLine(record), textLine = CatalogueTextLine(record);
        for (const QByteArray &line : {row, textLine}) {
            QVERIFY(line.endsWith(",\n"));
            for (const char *forbidden : {"<", ">", "&", "\n", "\xe2\x80\xa8", "\xe2\x80\xa9"})
                QVERIFY2(!line.chopped(2).contains(forbidden), line.constData());
        }
        const QJsonArray back = QJsonDocument::fromJson(row.chopped(2)).array();
        QCOMPARE(back.size(), 6);
        QCOMPARE(back[1].toString(), text);
        QCOMPARE(back[5].toArray()[1].toString(), text);
        QCOMPARE(QJsonDocument::fromJson('[' + textLine.chopped(2) + ']').array()[0].toString(), text);
    }

    // A page far longer than any article: its heading is read, its text searched up to a bound.
    void hugePage()
    {
        QTemporaryDir root;
        const BackupLayout layout{root.path(), u"blog"_s, u"blog"_s};
        QVERIFY(QDir().mkpath(layout.articleFolder()));
        const QByteArray paragraph = "<p>" + QByteArray("word ").repeated(200) + "</p>\n";
        writeBytes(layout.articleFolder() + u"/1 big.html"_s,
                   "<span class=\"time SG_txtc\">(2009-11-10 15:51:10)</span><div id=\"sina_keyword_ad_area2\">"
                       + paragraph.repeated(3 * CatalogueRecord::pageBytes / paragraph.size()));
        const CatalogueRecord record
            = ReadCatalogueRecord(layout, SavedArticleRecord(1, u"1 big"_s, u"http://x/1"_s, u"1 big"_s));
        QCOMPARE(record.time, u"2009-11-10 15:51:10"_s);
        QCOMPARE(record.title, u"big"_s);
        QCOMPARE(record.text.size(), CatalogueRecord::textChars);
        QVERIFY(record.text.startsWith(u"word word"_s));
    }

    // The data a run makes as it saves its pages is, byte for byte, what the catalogue makes
    // after the run from the saved pages alone: with links between saved pages (which the pages
    // are made with), with pictures (each page rewritten for them), with pages saved out of the
    // run's order, an article that fails, a data file filled and one begun, and merged with the
    // data of an earlier run.
    void runsDataIsTheDataFromDisk_data()
    {
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<QString>("choice");  // a choice of config.ini turned on
        QTest::addColumn<int>("failing");     // an article that fails, or -1
        QTest::addColumn<int>("jitterMs");
        QTest::newRow("one run") << QList<int>{70} << QString() << -1 << 0;
        QTest::newRow("merged with the run before") << QList<int>{3, 4} << QString() << -1 << 0;
        QTest::newRow("a data file filled and one begun") << QList<int>{20, 1003} << QString() << -1 << 0;
        QTest::newRow("out of order, one failing") << QList<int>{40} << QString() << 17 << 15;
        QTest::newRow("local links") << QList<int>{12, 5} << u"localLinks"_s << -1 << 0;
        QTest::newRow("pictures") << QList<int>{6, 2} << u"images"_s << 2 << 5;
    }
    void runsDataIsTheDataFromDisk()
    {
        QFETCH(QList<int>, runs);
        QFETCH(QString, choice);
        QFETCH(int, failing);
        QFETCH(int, jitterMs);
        BackupRig rig({.pageSize = 25,
                       .jitterMs = jitterMs,
                       .pictures = choice == u"images"_s,
                       .links = choice == u"localLinks"_s,
                       .catalogueHeadings = true});
        if (!choice.isEmpty())
            QVERIFY(WriteProfileString(rig.root.filePath(u"config.ini"_s), u"testblog"_s, choice, u"1"_s).ok());
        CatalogueFilesNow before;
        for (int n : runs) {
            before = catalogueFiles(rig.userFolder());
            rig.blog.publish(n);
            if (failing >= 0) {
                const QByteArray path = QUrl(rig.blog.articleAddress(failing, rig.origin())).path().toUtf8();
                rig.blog.setFault([path](const Request &r) { return r.target == path ? down() : std::nullopt; });
            }
            // The run goes through (an article or a picture that failed is said in its last line).
            QVERIFY(rig.backup().last().startsWith(u"备份完成"_s));
        }
        CatalogueFilesNow afterRun = catalogueFiles(rig.userFolder());
        QCOMPARE(audit(rig, load(rig.userFolder())), QString());
        // The same refresh once more, from the catalogue as the last run found it, with the pages on
        // disk alone.
        putBack(rig.userFolder(), before);
        QVERIFY(RefreshCatalogue(BackupLayout{rig.root.path(), u"testblog"_s, u"testblog"_s}).ok());
        CatalogueFilesNow fromDisk = catalogueFiles(rig.userFolder());
        for (CatalogueFilesNow *files : {&afterRun, &fromDisk})
            (*files)[u"parts.js"_s] = withoutTimes(files->value(u"parts.js"_s));
        QCOMPARE(afterRun.keys(), fromDisk.keys());
        for (const QString &name : afterRun.keys())
            QVERIFY2(afterRun[name] == fromDisk[name], qPrintable(name));
    }

    // A page that is no longer the one the run drafted by the time the catalogue is refreshed is
    // read again from disk: written over in place with its modification time put back (as a copy
    // that keeps times does), replaced by a page of the same size, or deleted.
    void pageChangedBeforeTheRefresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("written in place, its times put back") << u"in place"_s;
        QTest::newRow("replaced, the same size") << u"replaced"_s;
        QTest::newRow("deleted") << u"deleted"_s;
    }
    void pageChangedBeforeTheRefresh()
    {
        QFETCH(QString, change);
        BackupRig rig({.pageSize = 25, .catalogueHeadings = true});
        QVERIFY(WriteProfileString(rig.root.filePath(u"config.ini"_s), u"testblog"_s, u"catalogue"_s, u"0"_s).ok());
        rig.blog.publish(4);
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        const BackupLayout layout{rig.root.path(), u"testblog"_s, u"testblog"_s};
        const QList<SavedArticle> saved = SavedArticles(layout);
        QCOMPARE(saved.size(), 4);
        CatalogueDraft draft;
        for (qsizetype i = 0; i < saved.size(); ++i) {
            const QByteArray page = readBytes(layout.articleFolder() + u'/' + saved[i].fileName());
            draft.pageSaved(layout, saved[i], {QByteArrayView(page)});
        }
        const QString path = layout.articleFolder() + u'/' + saved[1].fileName();
        QByteArray bytes = readBytes(path);
        const qsizetype at = bytes.indexOf("这是第");
        QVERIFY(at > 0);
        bytes.replace(at, qstrlen("这是第"), "那是第");  // as many bytes
        const QByteArray name = QFile::encodeName(path);
        if (change == u"in place"_s) {
            struct stat before {};
            QCOMPARE(::stat(name.constData(), &before), 0);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
            const timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        } else if (change == u"replaced"_s) {
            writeBytes(path + u".new"_s, bytes);
            QVERIFY(::rename(QFile::encodeName(path + u".new"_s).constData(), name.constData()) == 0);
        } else {
            QVERIFY(QFile::remove(path));
        }
        QVERIFY(RefreshCatalogue(layout, &draft).ok());
        CatalogueFilesNow drafted = catalogueFiles(rig.userFolder());
        putBack(rig.userFolder(), {});
        QVERIFY(RefreshCatalogue(layout).ok());
        CatalogueFilesNow fromDisk = catalogueFiles(rig.userFolder());
        for (CatalogueFilesNow *files : {&drafted, &fromDisk})
            (*files)[u"parts.js"_s] = withoutTimes(files->value(u"parts.js"_s));
        QCOMPARE(drafted.keys(), fromDisk.keys());
        for (const QString &file : drafted.keys())
            QVERIFY2(drafted[file] == fromDisk[file], qPrintable(file));
    }

    // Both forms of tags, categories with references, pages without time, tags or category.
    void everyArticleWithItsHeading()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(70);  // enough to be read on several threads
        const QStringList lines = rig.backup();
        QVERIFY(lines.contains(u"备份完成！"_s));
        QVERIFY2(lines.filter(u"catalogue"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        const Loaded loaded = load(rig.userFolder());
        QCOMPARE(audit(rig, loaded), QString());
        QCOMPARE(loaded.partCounts, QList<qint64>{70});
        QVERIFY(readBytes(rig.userFolder() + u"/catalogue.html"_s).contains("<input type=\"search\""));
    }

    // A run that saves k articles reads their pages and no other: a page changed on disk after
    // the catalogue took it in stays as it was taken, and the earlier data file is not rewritten.
    void laterRunsReadOnlyTheirPages()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(6);
        rig.backup();
        const QByteArray rows = readBytes(rig.userFolder() + u"/catalogue/data-000001.js"_s);
        const QByteArray texts = readBytes(rig.userFolder() + u"/catalogue/text-000002.js"_s);
        for (const QString &name : rig.articleFiles())
            writeBytes(rig.userFolder() + u"/html/"_s + name, "<p>changed on disk</p>");
        rig.blog.publish(3);
        rig.backup();
        const Loaded loaded = load(rig.userFolder());
        QCOMPARE(loaded.partCounts, (QList<qint64>{6, 3}));
        QCOMPARE(readBytes(rig.userFolder() + u"/catalogue/data-000001.js"_s), rows);
        QCOMPARE(readBytes(rig.userFolder() + u"/catalogue/text-000002.js"_s), texts);
        for (const QJsonArray &r : loaded.records)
            QVERIFY(r[6].toString().startsWith(u"这是第"_s));
        QCOMPARE(loaded.records.size(), 9);
    }

    // Small data files are merged, so that nightly runs of a few articles leave few files.
    void smallRunsMerge_data()
    {
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<QList<qint64>>("parts");
        QTest::newRow("one") << QList<int>{1} << QList<qint64>{1};
        QTest::newRow("bigger first") << QList<int>{3, 1} << QList<qint64>{3, 1};
        QTest::newRow("equal") << QList<int>{1, 1} << QList<qint64>{2};
        QTest::newRow("three") << QList<int>{1, 1, 1} << QList<qint64>{2, 1};
        QTest::newRow("carry") << QList<int>{2, 1, 1} << QList<qint64>{4};
        QTest::newRow("smaller first") << QList<int>{1, 4} << QList<qint64>{5};
    }
    void smallRunsMerge()
    {
        QFETCH(QList<int>, runs);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        for (int n : runs) {
            rig.blog.publish(n);
            rig.backup();
        }
        const Loaded loaded = load(rig.userFolder());
        QCOMPARE(audit(rig, loaded), QString());
        QTEST(loaded.partCounts, "parts");
        // Merged files are gone: the folder holds the manifest and the files it names.
        QCOMPARE(QDir(rig.userFolder() + u"/catalogue"_s).entryList(QDir::Files | QDir::Hidden).size(),
                 2 * loaded.partCounts.size() + 1);
    }

    // A run with nothing new, also one that cannot reach the service, leaves every file of the
    // catalogue as it was: same bytes, same change time, no file more.
    void nothingNewLeavesItUntouched()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(7);
        rig.backup();
        const Snapshot before = snapshot(rig.userFolder());
        QTest::qSleep(1100);  // change times in seconds on some file systems
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        QCOMPARE(snapshot(rig.userFolder()), before);
        rig.blog.setFault([](const Request &) { return down(); });
        rig.backup();
        QCOMPARE(snapshot(rig.userFolder()), before);
    }

    // Data that is missing, damaged or of another form is never trusted: the next run makes it
    // again from the saved pages, with or without new articles, with or without the service.
    // Changes by hand that keep every size the manifest names are caught too: a byte of a data
    // file changed in place (also with its modification time put back), a manifest that names
    // no data, a saved page deleted (its row would link nothing). The run that mends damage says
    // so once; one that makes data missing or of another version, or that follows the backup
    // (a page deleted), says nothing.
    void damagedDataIsMadeAgain_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("file");      // below the blog's folder; a saved page when empty
        QTest::addColumn<QByteArray>("bytes");  // for Damage::written
        QTest::addColumn<bool>("serviceDown");
        QTest::addColumn<bool>("mended");  // the run says it mended the catalogue
        const QByteArray none;
        QTest::newRow("no manifest") << Damage::removed << u"catalogue/parts.js"_s << none << false << false;
        QTest::newRow("manifest cut short") << Damage::written << u"catalogue/parts.js"_s
                                            << QByteArray("quelmarkCatalogue.parts({\"f") << false << true;
        QTest::newRow("another version") << Damage::written << u"catalogue/parts.js"_s
                                         << QByteArray("quelmarkCatalogue.parts({\"format\":\"quelmark-catalogue 0\","
                                                       "\"parts\":[]});\n")
                                         << false << false;
        QTest::newRow("a manifest naming no data, service down")
            << Damage::emptied << u"catalogue/parts.js"_s << none << true << true;
        QTest::newRow("data file gone") << Damage::removed << u"catalogue/data-000001.js"_s << none << false << true;
        QTest::newRow("data file cut short") << Damage::written << u"catalogue/data-000001.js"_s
                                             << QByteArray("quelmarkCatalogue.add([") << true << true;
        QTest::newRow("text file gone") << Damage::removed << u"catalogue/text-000002.js"_s << none << false << true;
        QTest::newRow("text file cut short") << Damage::written << u"catalogue/text-000002.js"_s
                                             << QByteArray("quelmarkCatalogue.text([") << true << true;
        QTest::newRow("no folder, service down") << Damage::removed << u"catalogue"_s << none << true << false;
        QTest::newRow("page gone") << Damage::removed << u"catalogue.html"_s << none << true << false;
        QTest::newRow("page damaged") << Damage::written << u"catalogue.html"_s << QByteArray("<p>x</p>") << false
                                      << false;
        for (const bool down : {false, true}) {
            const char *tail = down ? ", service down" : "";
            QTest::addRow("a byte of the rows changed%s", tail)
                << Damage::byteFlipped << u"catalogue/data-000001.js"_s << none << down << true;
            QTest::addRow("a byte of the texts changed%s", tail)
                << Damage::byteFlipped << u"catalogue/text-000002.js"_s << none << down << true;
            QTest::addRow("a byte of the texts changed, its times put back%s", tail)
                << Damage::byteFlippedTimesKept << u"catalogue/text-000002.js"_s << none << down << true;
            QTest::addRow("a saved page deleted%s", tail) << Damage::removed << QString() << none << down << false;
        }
    }
    void damagedDataIsMadeAgain()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, serviceDown);
        QFETCH(bool, mended);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(4);
        rig.backup();
        const QByteArray page = readBytes(rig.userFolder() + u"/catalogue.html"_s);
        QTest::qSleep(50);  // a hand comes later than the file system's clock ticks
        const QString path
            = rig.userFolder() + u'/' + (file.isEmpty() ? u"html/"_s + rig.articleFiles().first() : file);
        if (damage == Damage::removed) {
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
        } else if (damage == Damage::written) {
            writeBytes(path, bytes);
        } else if (damage == Damage::emptied) {
            // Valid, of this version, every figure kept but the data it names.
            QString manifest = QString::fromUtf8(readBytes(path));
            manifest.replace(QRegularExpression(u"\"parts\":\\[[^\\]]*\\]"_s), u"\"parts\":[]"_s);
            manifest.replace(QRegularExpression(u"\"texts\":\\[[^\\]]*\\]"_s), u"\"texts\":[]"_s);
            QVERIFY(manifest.contains("\"parts\":[],") && manifest.contains("\"texts\":[],"));
            writeBytes(path, manifest.toUtf8());
        } else {
            struct stat before {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
            QByteArray changed = readBytes(path);
            changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
            writeBytes(path, changed);
            if (damage == Damage::byteFlippedTimesKept) {
                const timespec times[2] = {before.st_atim, before.st_mtim};
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            }
        }
        if (serviceDown)
            rig.blog.setFault([](const Request &) { return down(); });
        else
            rig.blog.publish(2);
        QStringList lines = rig.backup();
        const QStringList said = mended
            ? QStringList{u"文章目录已修好："_s + rig.userFolder() + u"/catalogue.html（目录数据与它的记录不符）"_s}
            : QStringList();
        QCOMPARE(lines.filter(u"catalogue"_s), said);
        QCOMPARE(audit(rig, load(rig.userFolder())), QString());
        QCOMPARE(readBytes(rig.userFolder() + u"/catalogue.html"_s), page);
        lines = rig.backup();  // once
        QVERIFY2(lines.filter(u"catalogue"_s).isEmpty(), qPrintable(lines.join(u'\n')));
    }

    // A page that could not be read when the catalogue took it in (its row then shows what the
    // index knows, with no text), or was not there at all (its row left out), is read again once
    // it can be: the catalogue is made again, the run says so once, and the row has its heading
    // and text; the page's and its folder's times are as they were (only the inode's change time
    // changed, as a permission put back does).
    void unreadablePageReadAgain_data()
    {
        QTest::addColumn<bool>("absent");
        QTest::newRow("unreadable") << false;
        QTest::newRow("not there") << true;
    }
    void unreadablePageReadAgain()
    {
        QFETCH(bool, absent);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(3);
        rig.backup();
        QVERIFY(QDir(rig.userFolder() + u"/catalogue"_s).removeRecursively());
        const QString folder = rig.userFolder() + u"/html"_s;
        const QString page = folder + u'/' + rig.articleFiles().first();
        const QByteArray bytes = readBytes(page);
        struct stat pageTimes {
        }, folderTimes{};
        QCOMPARE(::stat(QFile::encodeName(page).constData(), &pageTimes), 0);
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &folderTimes), 0);
        // Where the page was, nothing a file can be read from (permissions do not stop root).
        QVERIFY(QFile::remove(page));
        if (!absent)
            QVERIFY(QDir().mkdir(page));
        const BackupLayout layout{rig.root.path(), u"testblog"_s, u"testblog"_s};
        QVERIFY(RefreshCatalogue(layout).ok());
        QCOMPARE(load(rig.userFolder()).records.size(), absent ? 2 : 3);
        if (!absent) {
            QVERIFY(audit(rig, load(rig.userFolder())) != QString());  // a row without its heading and text
            QVERIFY(QDir().rmdir(page));
        }
        writeBytes(page, bytes);
        for (const auto &[path, st] : {std::pair{page, pageTimes}, std::pair{folder, folderTimes}}) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        QStringList lines = rig.backup();
        QCOMPARE(lines.filter(u"catalogue"_s),
                 QStringList{u"文章目录已修好："_s + rig.userFolder() + u"/catalogue.html（上次有读不出的文章）"_s});
        QCOMPARE(audit(rig, load(rig.userFolder())), QString());
        lines = rig.backup();
        QVERIFY2(lines.filter(u"catalogue"_s).isEmpty(), qPrintable(lines.join(u'\n')));
    }

    // A catalogue that cannot be written is said once in the log and costs the backup nothing;
    // the next run that can write it catches up.
    void cannotBeWritten()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(2);
        rig.backup();
        QVERIFY(QDir(rig.userFolder() + u"/catalogue"_s).removeRecursively());
        writeBytes(rig.userFolder() + u"/catalogue"_s, "in the way");
        rig.blog.publish(1);
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), u"testblog"_s, rig.service(), {.summary = &summary});
        QCOMPARE(lines.filter(u"文章目录（catalogue.html）没有更新："_s).size(), 1);
        QCOMPARE(lines.last(), u"备份完成，但有 1 份阅读副本没有写成（见上面的说明）。"_s);
        QCOMPARE(summary.readerCopiesFailed, 1);
        QCOMPARE(rig.audit(), QString());
        QVERIFY(QFile::remove(rig.userFolder() + u"/catalogue"_s));
        QVERIFY(rig.backup().filter(u"catalogue"_s).isEmpty());
        QCOMPARE(audit(rig, load(rig.userFolder())), QString());
    }

    // A data file changed with its size kept is found out when a run merges it.
    void damageFoundWhenMerged()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(1);
        rig.backup();
        const QString part = rig.userFolder() + u"/catalogue/text-000002.js"_s;
        QByteArray bytes = readBytes(part);
        writeBytes(part, bytes.replace("这是第", "这是几"));  // the same size in UTF-8
        rig.blog.publish(1);
        rig.backup();
        const Loaded loaded = load(rig.userFolder());
        QCOMPARE(audit(rig, loaded), QString());
        QCOMPARE(loaded.partCounts, QList<qint64>{2});
    }

    // A backup made before the catalogue existed, or while it was off: the next run with the
    // catalogue on covers every article, also those of the runs in between.
    void backupWithoutCatalogue()
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        const QString config = rig.root.filePath(u"config.ini"_s);
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"0"_s).ok());
        rig.blog.publish(5);
        rig.backup();
        QVERIFY(!QFileInfo::exists(rig.userFolder() + u"/catalogue.html"_s));
        QVERIFY(!QFileInfo::exists(rig.userFolder() + u"/catalogue"_s));
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"1"_s).ok());
        rig.backup();  // nothing new
        QCOMPARE(audit(rig, load(rig.userFolder())), QString());
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"0"_s).ok());
        rig.blog.publish(3);
        rig.backup();
        QCOMPARE(load(rig.userFolder()).records.size(), 5);
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"1"_s).ok());
        rig.blog.publish(1);
        rig.backup();
        const Loaded loaded = load(rig.userFolder());
        QCOMPARE(audit(rig, loaded), QString());
        QCOMPARE(loaded.partCounts, (QList<qint64>{5, 4}));
    }

    // The index page edited by hand, then a run: every article it lists with its page on disk,
    // once, each with its own address.
    void indexEdited_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("a row removed") << u"remove"_s;
        QTest::newRow("two rows swapped") << u"swap"_s;
        QTest::newRow("cut short inside a row") << u"cut"_s;
        QTest::newRow("a row's end cut out") << u"cut inside"_s;
        QTest::newRow("a block of an earlier version appended") << u"old block"_s;
    }
    void indexEdited()
    {
        QFETCH(QString, edit);
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(3);
        rig.backup();
        const QString index = rig.userFolder() + u"/testblog.html"_s;
        QByteArray bytes = readBytes(index);
        const qsizetype row = bytes.indexOf("<tr><td>");
        const qsizetype second = bytes.indexOf("<tr><td>", row + 1);
        const qsizetype third = bytes.indexOf("<tr><td>", second + 1);
        if (edit == u"remove"_s)
            bytes.remove(row, second - row);
        else if (edit == u"swap"_s)
            bytes
                = bytes.left(row) + bytes.mid(second, third - second) + bytes.mid(row, second - row) + bytes.mid(third);
        else if (edit == u"cut inside"_s)
            bytes.remove(row + 20, second - row - 20);  // from inside its web address on
        else if (edit == u"cut"_s)
            bytes.truncate(third + 20);  // inside the last row's web address
        else {
            const QByteArray first = bytes.mid(row, second - row);
            bytes += "<h2>testblog的博客<h4>[备份时间：2010/1/1]</h4></h2>\r\n<table>\r\n" + first + "</table>\r\n";
        }
        writeBytes(index, bytes);
        rig.blog.publish(1);
        rig.backup();
        // The page shows an address listed twice at its first record, as the index page does.
        Loaded loaded = load(rig.userFolder());
        QSet<QString> seen;
        loaded.records.removeIf([&](const QJsonArray &r) {
            const QString address = r[3].toString();
            const bool again = seen.contains(address);
            seen.insert(address);
            return again;
        });
        QCOMPARE(audit(rig, loaded), QString());
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
