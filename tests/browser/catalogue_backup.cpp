// Makes a backup for a browser to open its catalogue from disk: a block written by an earlier
// version (a page whose name holds "#", "%", "&" and blanks, no catalogue), a run with the
// catalogue off, then one with it on, against a synthetic blog whose pages carry dates,
// categories and tags, and two hostile titles. Prints the backup's folder; beside the backup,
// expected.txt holds what the catalogue must show: its rows in order, and the rows each search
// leaves.
#include "BackupRig.h"
#include "ImageReferences.h"
#include "ProfileFile.h"
#include "SavedArticles.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// A saved page and its index block as an earlier version left them.
const QString oldFile = u"0 旧文 #1 100% & more.html"_s;
const QString oldAddress = u"http://blog.sina.com.cn/s/blog_4a5b6c0100old1.html"_s;
const QString oldPage
    = u"<html><head><meta charset=\"utf-8\"><title>0 旧文 #1 100% &amp; more</title></head><body>\n"
      "<div id=\"articlebody\" class=\"artical\"><div class=\"articalTitle\">"
      "<h2 class=\"titName SG_txta\">旧文 #1 100% &amp; more</h2>"
      "<span class=\"time SG_txtc\">(2006-05-04 03:02:01)</span></div>"
      "<div class=\"articalTag\"><table><tr><td class=\"blog_tag\"><h3>标签：</h3><a href=\"t\">旧</a></td>"
      "<td class=\"blog_class\"><span class=\"SG_txtb\">分类：</span><a href=\"c\">默认分类</a></td></tr></table></div>"
      "</div><div id=\"sina_keyword_ad_area2\" class=\"articalContent  \"><p>很久以前的文章。Long Ago.</p></div>\n"
      "</body></html>\n"_s;

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString root;
    {
        BackupRig rig({.pageSize = 5, .catalogueHeadings = true});
        rig.blog.publish(9);
        rig.blog.retitle(2, u"&lt;img src=x onerror=window.quelmarkRan=1&gt;"_s);
        rig.blog.retitle(6, u"<img src=x onerror=window.quelmarkRan=2>"_s);
        rig.blog.retitle(4, u"100% 纯 & 真"_s);
        const QString folder = rig.userFolder();
        QDir().mkpath(folder + u"/html"_s);
        writeBytes(folder + u"/html/"_s + oldFile, oldPage.toUtf8());
        writeBytes(folder + u"/testblog.html"_s,
                   (u"<html>\r\n<body>\r\n<h2>testblog的博客<h4>[备份时间：2010/1/1]</h4></h2>\r\n<table>\r\n"
                    "<tr><td><a href=\""_s
                    + oldAddress + u"\" target=_blank>[原网页]</a></td><td><a href=\"html/"_s + oldFile
                    + u"\" target=_blank>0 旧文 #1 100% &amp; more</a></td></tr>\r\n</table>\r\n</body>\r\n</html>"_s)
                       .toUtf8());
        const QString config = rig.root.filePath(u"config.ini"_s);
        if (!WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"0"_s).ok())
            return 1;
        rig.backup();
        if (!WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"1"_s).ok())
            return 1;
        rig.blog.publish(4);
        const QStringList lines = rig.backup();
        if (!lines.contains(u"备份完成！"_s)) {
            std::fprintf(stderr, "%s\n", qPrintable(lines.join(u'\n')));
            return 1;
        }

        // The rows newest first (no two articles share a time), then those without one.
        struct Row {
            QString time, line, file;
            int k;
        };
        QList<Row> dated, undated;
        const QList<SavedArticle> saved = SavedArticles({rig.root.path(), u"testblog"_s, u"testblog"_s});
        for (const SavedArticle &article : saved) {
            int k = -1;
            for (int i = 0; i < rig.blog.articleCount(); ++i) {
                if (rig.blog.articleAddress(i, rig.origin()) == article.webURL)
                    k = i;
            }
            const SyntheticBlog::CatalogueHeading h = k < 0
                ? SyntheticBlog::CatalogueHeading{u"2006-05-04 03:02:01"_s, u"默认分类"_s, {u"旧"_s}}
                : SyntheticBlog::catalogueHeading(k);
            const QString title = k < 0
                ? u"旧文 #1 100% & more"_s
                : DecodeCharacterReferences(SyntheticBlog::numberedTitle(0, rig.blog.articleTitle(k)).mid(2));
            const QString line
                = QStringList{h.time, title, article.fileName, article.webURL, h.category, h.tags.join(u',')}.join(
                    u'|');
            (h.time.isEmpty() ? undated : dated).append({h.time, line, article.fileName, k});
        }
        std::sort(dated.begin(), dated.end(), [](const Row &a, const Row &b) { return a.time > b.time; });
        const QList<Row> rows = dated + undated;
        QString expected = u"count 共 %1 篇文章\n"_s.arg(rows.size());
        for (const Row &row : rows)
            expected += u"row "_s + row.line + u'\n';
        // A word of one body only; a Latin word in other case; two words that only one article
        // holds together (a category and a title word, each of several articles).
        const QList<std::pair<QString, std::function<bool(int)>>> searches
            = {{u"第3篇文章的正文"_s, [](int k) { return k == 3; }},
               {u"WHAT"_s, [](int k) { return k % 7 == 1; }},
               {u"r&d"_s, [](int k) { return k >= 0 && (k % 4 == 2 || (k % 3 == 0 && k % 5 != 4)); }},
               {u"旅行 what?"_s, [](int k) { return k == 1; }},
               {u"100% 旧"_s, [](int k) { return k < 0; }},
               {u"long AGO"_s, [](int k) { return k < 0; }},
               {QString(), [](int) { return true; }}};
        for (const auto &[query, matches] : searches) {
            QStringList shown;
            for (const Row &row : rows) {
                if (matches(row.k))
                    shown.append(row.file);
            }
            expected += u"search "_s + query + u" -> "_s + shown.join(u" / "_s) + u'\n';
        }
        writeBytes(rig.root.filePath(u"expected.txt"_s), expected.toUtf8());
        rig.root.setAutoRemove(false);
        root = rig.root.path();
    }
    std::printf("%s\n", qPrintable(root));
    return 0;
}
