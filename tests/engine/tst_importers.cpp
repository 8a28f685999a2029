// The WordPress export through the blog platforms' own importers, as a user moving the blog runs
// them: wordpress-export-to-markdown, and Hexo's `hexo migrate wordpress` in a small Hexo site;
// each fetches the pictures from where --wordpress-pictures says the backup's images/ is on the
// web (here the loopback server). Installed from the npm registry by scripts/install-deps.sh
// (tests/importers).
#include "BackupRig.h"
#include "BlogChoices.h"
#include "SpawnedProgram.h"
#include "WordpressExport.h"
#include "WordpressPictures.h"
#include "WxrItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

const QString modules = QStringLiteral(QUELMARK_IMPORTERS) + u"/node_modules"_s;

// Runs node with arguments in folder (more in its environment, nothing on its input); its
// output, or why it failed. One that has not ended in two minutes is killed.
QString runNode(const QString &folder, const QStringList &arguments, bool *ok, const QStringList &more = {})
{
    SpawnedProgram node(u"node"_s, arguments, more, folder);
    const bool ended = node.waitForFinished(120'000);
    *ok = ended && node.exitedNormally() && node.exitCode() == 0;
    if (!node.started())
        return u"node did not start"_s;
    return QString::fromUtf8(node.output()) + (ended ? QString() : u"\n(did not end in two minutes)"_s);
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

// What Hexo reads of each post file in folder (through its own front-matter parser, as it does
// when it makes the site): file name -> {title, date (UTC, ISO 8601), categories, tags}, or
// {error} when it cannot read the file.
QJsonObject hexoPosts(const QString &folder, QString *said)
{
    static const char *read = R"(
const [frontMatter, folder] = process.argv.slice(1);
const { parse } = require(frontMatter);
const fs = require('fs');
const posts = {};
for (const name of fs.readdirSync(folder)) {
  try {
    const data = parse(fs.readFileSync(folder + '/' + name, 'utf8'));
    posts[name] = { title: data.title, date: data.date instanceof Date ? data.date.toISOString() : String(data.date),
                    categories: data.categories, tags: data.tags, content: data._content };
  } catch (e) {
    posts[name] = { error: String(e) };
  }
}
console.log(JSON.stringify(posts));
)";
    bool ok = false;
    *said = runNode(folder, {u"-e"_s, QString::fromUtf8(read), modules + u"/hexo-front-matter"_s, folder}, &ok);
    return ok ? QJsonDocument::fromJson(said->toUtf8()).object() : QJsonObject();
}

// What XPath expression finds in an XML file, as xmllint prints it; wp:NAME in it is the
// element of that local name (xmllint takes no namespace prefixes).
QString xpath(const QString &file, QString expression)
{
    static const QRegularExpression wp(u"wp:([a-z_]+)"_s);
    expression.replace(wp, u"*[local-name()='\\1']"_s);
    SpawnedProgram lint(u"xmllint"_s, {u"--xpath"_s, expression, file});
    lint.waitForFinished(60'000);
    QString found = QString::fromUtf8(lint.output());
    if (found.endsWith(u'\n'))
        found.chop(1);
    return found;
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
    void hexoMigratorWordpress()
    {
        // Nine articles: every kind of title the blog has, and one heading without a time.
        ExportedBlog blog(9);
        QVERIFY(blog.chosen);
        QTemporaryDir site;
        QVERIFY(QFile::link(modules, site.filePath(u"node_modules"_s)));
        writeBytes(site.filePath(u"package.json"_s),
                   R"({"name": "site", "version": "0.0.0", "private": true, "hexo": {"version": "7.3.0"},
 "dependencies": {"hexo": "7.3.0", "hexo-migrator-wordpress": "2.1.2"}})");
        writeBytes(site.filePath(u"_config.yml"_s), "title: site\nurl: http://example.invalid\nsource_dir: source\n");
        bool ok = false;
        // The XML parser it reads the file with (camaro) keeps a pool of worker threads alive
        // after the last post, and the command would never end; on the main thread it ends.
        // --import-image fetches each picture from its attachment's address.
        const QString said
            = runNode(site.path(),
                      {modules + u"/hexo/bin/hexo"_s, u"migrate"_s, u"wordpress"_s, blog.file(), u"--import-image"_s},
                      &ok, {u"CAMARO_FORCE_SINGLE_THREAD=true"_s});
        QVERIFY2(ok, qPrintable(said));
        QString read;
        const QJsonObject posts = hexoPosts(site.filePath(u"source/_posts"_s), &read);
        QVERIFY2(!posts.isEmpty(), qPrintable(read));
        auto list = [](const QJsonValue &value) {  // Hexo's categories are nested lists
            QStringList names;
            for (const QJsonValue &item : value.toArray())
                names += item.isArray() ? item.toVariant().toStringList() : QStringList{item.toString()};
            return names;
        };
        int made = 0;
        for (int k = 0; k < 9; ++k) {
            const QString title = QString(blog.rig.blog.articleTitle(k)).remove(u"&nbsp;"_s);
            const QString name = blog.rig.blog.articleId(k).toLower().replace(u'_', u'-') + u".md"_s;
            if (title.contains(u'"') || title.contains(u'\\')) {
                // hexo-migrator-wordpress 2.1.2 writes a `"` as `\"` into a quoted YAML string
                // and Hexo quotes that again, without escaping `\`: a front matter that Hexo's
                // own parser refuses, so the post is not made. The export holds the exact title.
                QVERIFY2(!posts.contains(name), qPrintable(name));
                QVERIFY2(said.contains(u"YAMLException"_s), qPrintable(said));
                QCOMPARE(
                    xpath(blog.file(), u"string(//item[wp:post_name='%1']/title)"_s.arg(blog.rig.blog.articleId(k))),
                    title);
                continue;
            }
            ++made;
            const QJsonObject post = posts.value(name).toObject();
            QVERIFY2(!post.isEmpty() && !post.contains(u"error"_s), qPrintable(name + u' ' + read));
            QCOMPARE(post.value(u"title"_s).toString(), title);
            const SyntheticBlog::CatalogueHeading h = SyntheticBlog::catalogueHeading(k);
            if (!h.time.isEmpty()) {
                const QDateTime local = QDateTime::fromString(h.time, u"yyyy-MM-dd HH:mm:ss"_s);
                QCOMPARE(post.value(u"date"_s).toString(),
                         QDateTime(local.date(), local.time(), QTimeZone(8 * 3600))
                             .toUTC()
                             .toString(u"yyyy-MM-ddTHH:mm:ss.000Z"_s));
            }
            // An article without a category is in the site's default one.
            QCOMPARE(list(post.value(u"categories"_s)),
                     QStringList{h.category.isEmpty() ? u"uncategorized"_s : h.category});
            QCOMPARE(list(post.value(u"tags"_s)), h.tags);
            // The post's picture, fetched from the address the export names, is the backup's
            // bytes, kept in the site's source folder, and the post shows it from there (the
            // importer writes a file at the top of the uploads as "//name").
            const QString picture = xpath(
                blog.file(),
                u"string(//item[wp:post_type='attachment' and wp:post_parent=//item[wp:post_name='%1']/wp:post_id]"
                "/wp:postmeta[wp:meta_key='_wp_attached_file']/wp:meta_value)"_s.arg(blog.rig.blog.articleId(k)));
            QVERIFY2(QFileInfo(blog.rig.userFolder() + u"/images/"_s + picture).isFile(), qPrintable(picture));
            QCOMPARE(readBytes(site.filePath(u"source/"_s) + picture),
                     readBytes(blog.rig.userFolder() + u"/images/"_s + picture));
            QVERIFY2(post.value(u"content"_s).toString().contains(u"/"_s + picture + u')'),
                     qPrintable(post.value(u"content"_s).toString().left(2000)));
        }
        QCOMPARE(posts.size(), made);
    }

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
