// The WordPress export through the blog platforms' own importers, as a user moving the blog runs
// them: wordpress-export-to-markdown, which fetches the pictures from where --wordpress-pictures
// says the backup's images/ is on the web (here the loopback server). Installed from the npm registry by scripts/install-deps.sh (tests/importers).
#include "BackupRig.h"
#include "BlogChoices.h"
#include "WordpressExport.h"
#include "WordpressPictures.h"
#include "WxrItems.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

const QString modules = QStringLiteral(QUELMARK_IMPORTERS) + u"/node_modules"_s;

// Runs node with arguments in folder; its output, or why it failed.
QString runNode(const QString &folder, const QStringList &arguments, bool *ok)
{
    QProcess node;
    node.setWorkingDirectory(folder);
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(u"node"_s, arguments);
    *ok = node.waitForFinished(120'000) && node.exitStatus() == QProcess::NormalExit && node.exitCode() == 0;
    return QString::fromUtf8(node.readAll());
}

// A Markdown file's front matter: each key with its value, a list's items joined by ", ".
QHash<QString, QString> frontMatter(const QString &path)
{
    QHash<QString, QString> keys;
    QStringList lines = QString::fromUtf8(readBytes(path)).split(u'\n');
    if (lines.isEmpty() || lines.first().trimmed() != u"---"_s)
        return keys;
    QString list;
    for (qsizetype n = 1; n < lines.size() && lines[n].trimmed() != u"---"_s; ++n) {
        const QString line = lines[n];
        if (line.startsWith(u"  - "_s) || line.startsWith(u"- "_s)) {
            QString item = line.section(u'-', 1).trimmed();
            if (item.size() >= 2 && (item.startsWith(u'"') || item.startsWith(u'\'')))
                item = item.sliced(1, item.size() - 2);
            keys[list] += (keys[list].isEmpty() ? QString() : u", "_s) + item;
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        list = line.first(colon).trimmed();
        QString value = line.sliced(colon + 1).trimmed();
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')))
            value = value.sliced(1, value.size() - 2).replace(u"\\\""_s, u"\""_s);
        if (value == u"[]"_s)
            value.clear();
        keys[list] = value;
    }
    return keys;
}

// A backup of articles with their headings and a picture each, the export on, its pictures
// under the server's /photos/, which serves the backup's images/.
struct ExportedBlog {
    explicit ExportedBlog(int articles, const QHash<int, QString> &titles = {})
        : rig({.pageSize = 5, .plainPictures = 1, .catalogueHeadings = true})
    {
        rig.blog.publish(articles);
        for (auto t = titles.cbegin(); t != titles.cend(); ++t)
            rig.blog.retitle(t.key(), t.value());
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), u"testblog"_s);
        chosen = layout && StoreBlogChoice(*layout, Choice::Images, true).ok()
            && StoreBlogChoice(*layout, Choice::Wordpress, true).ok()
            && StoreWordpressPictures(*layout, rig.origin() + u"/photos"_s).ok();
        const QString images = rig.userFolder() + u"/images/"_s;
        rig.tamper = [images](const Request &r, Reply &reply) {
            if (!r.target.startsWith("/photos/"))
                return;
            reply.status = 200;
            reply.headers = {{"Content-Type", "image/jpeg"}};
            reply.body = readBytes(images + QString::fromUtf8(r.target.sliced(8)));
        };
        rig.backup();
    }
    QString file() const { return rig.userFolder() + u"/testblog.wordpress.xml"_s; }
    BackupRig rig;
    bool chosen = false;
};

}  // namespace

class TestImporters : public QObject {
    Q_OBJECT
private slots:
    void wordpressExportToMarkdown()
    {
        ExportedBlog blog(4);
        QVERIFY(blog.chosen);
        QTemporaryDir out;
        bool ok = false;
        const QString said
            = runNode(out.path(),
                      {modules + u"/wordpress-export-to-markdown/index.js"_s, u"--wizard=false"_s,
                       u"--input="_s + blog.file(), u"--output="_s + out.path(), u"--post-folders=true"_s,
                       u"--prefix-date=false"_s, u"--save-attached-images=true"_s, u"--save-scraped-images=false"_s},
                      &ok);
        QVERIFY2(ok, qPrintable(said));
        for (int k = 0; k < 4; ++k) {
            const QString folder = out.filePath(blog.rig.blog.articleId(k).toLower());
            const QHash<QString, QString> front = frontMatter(folder + u"/index.md"_s);
            QVERIFY2(!front.isEmpty(), qPrintable(folder + u'\n' + said));
            const SyntheticBlog::CatalogueHeading h = SyntheticBlog::catalogueHeading(k);
            // It writes a title's no-break space as nothing.
            QCOMPARE(QString(front[u"title"_s]).remove(QChar(0xa0)),
                     QString(blog.rig.blog.articleTitle(k)).remove(u"&nbsp;"_s));
            if (!h.time.isEmpty()) {
                const QDateTime local = QDateTime::fromString(h.time, u"yyyy-MM-dd HH:mm:ss"_s);
                QCOMPARE(
                    front[u"date"_s],
                    QDateTime(local.date(), local.time(), QTimeZone(8 * 3600)).toUTC().date().toString(Qt::ISODate));
            }
            // The importer names categories and tags by their slugs, decoded.
            auto decoded = [](const QStringList &names) {
                QStringList slugs;
                for (const QString &name : names)
                    slugs.append(QUrl::fromPercentEncoding(WordpressNicename(name).toUtf8()));
                return slugs.join(u", "_s);
            };
            QCOMPARE(front[u"categories"_s], decoded(h.category.isEmpty() ? QStringList() : QStringList{h.category}));
            QCOMPARE(front[u"tags"_s], decoded(h.tags));
            // The picture, fetched from the address the export names, is the backup's bytes.
            const QStringList pictures = QDir(folder + u"/images"_s).entryList(QDir::Files);
            QCOMPARE(pictures.size(), 1);
            QCOMPARE(readBytes(folder + u"/images/"_s + pictures.first()),
                     readBytes(blog.rig.userFolder() + u"/images/"_s + pictures.first()));
        }
    }
};

QTEST_GUILESS_MAIN(TestImporters)
#include "tst_importers.moc"
