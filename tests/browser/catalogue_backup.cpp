// Makes a backup for a browser to open its catalogue from disk: a block written by an earlier
// version (a page whose name holds "#", "%", "&" and blanks, no catalogue), a run with the
// catalogue off, then one with it on, against a synthetic blog whose pages carry dates,
// categories and tags, and two hostile titles; then the same blog backed up again from a second
// address (the demo on another port: every article saved once more), which the catalogue shows
// once. Prints the backup's folder; beside the backup,
// expected.txt holds what the catalogue must show: its rows in order, and the rows each search
// leaves.
#include "BackupRig.h"
#include "ImageReferences.h"
#include "ProfileFile.h"
#include "SavedArticleId.h"
#include "SavedArticles.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// Saved pages and their index rows as earlier versions left them (no escapes in the links),
// or as a hand or the network made them: names with every character a link must escape, web
// addresses that are scripts, titles that try to end the script or carry odd characters. The
// category and tag are markup, as the page holds them.
struct OldRow {
    QString file, address, rowTitle;  // as the index row holds them
    QString title;                    // as the catalogue must show it
    QString time, category, tag;      // as the page's heading block holds them
    QString web;                      // the web link the row must show; empty: none
};

QList<OldRow> oldRows()
{
    const QString sina = u"http://blog.sina.com.cn/s/blog_4a5b6c0100old"_s;
    return {
        {u"0 旧文 #1 100% & more.html"_s, sina + u"1.html"_s, u"0 旧文 #1 100% &amp; more"_s, u"旧文 #1 100% & more"_s,
         u"2006-05-04 03:02:01"_s, u"默认分类"_s, u"旧"_s, sina + u"1.html"_s},
        {u"-a?b;c'd\"e 😀 &x=1 #2 %41.html"_s, u"javascript:window.quelmarkRan=4//http://x/"_s,
         u"0 </script><script>window.quelmarkRan=3</script>&lt;!-- -- '\" \\ \\u2028"_s,
         u"</script><script>window.quelmarkRan=3</script><!-- -- '\" \\ \\u2028"_s, u"2005-01-02 03:04:05"_s,
         u"&lt;/script&gt;&lt;!--"_s, u"&lt;script&gt;window.quelmarkRan=5&lt;/script&gt;"_s, QString()},
        {u"rtl \u202Egpj.exe 𝄞.html"_s, u"data:text/html,<script>parent.quelmarkRan=6</script>"_s,
         u"0 a\u2028b\u2029c \u202Eevil&#x1D11E;"_s, u"a b c \u202Eevil𝄞"_s, u"2004-01-02 03:04:05"_s, u"R&amp;D"_s,
         u"&lt;b&gt;"_s, QString()},
        {u"long.html"_s, sina + u"3.html"_s, u"0 "_s + QString(100000, u'x'), QString(100000, u'x'), QString(),
         QString(), QString(), sina + u"3.html"_s},
    };
}

QString oldPage(const OldRow &row)
{
    return u"<html><head><meta charset=\"utf-8\"><title>t</title></head><body>\n"
           "<div id=\"articlebody\" class=\"artical\"><div class=\"articalTitle\">"
           "<h2 class=\"titName SG_txta\">t</h2>"_s
        + (row.time.isEmpty() ? QString() : u"<span class=\"time SG_txtc\">("_s + row.time + u")</span>"_s)
        + u"</div><div class=\"articalTag\"><table><tr><td class=\"blog_tag\">"_s
        + (row.tag.isEmpty() ? QString() : u"<h3>标签：</h3><a href=\"t\">"_s + row.tag + u"</a>"_s)
        + u"</td><td class=\"blog_class\">"_s
        + (row.category.isEmpty() ? QString()
                                  : u"<span class=\"SG_txtb\">分类：</span><a href=\"c\">"_s + row.category + u"</a>"_s)
        + u"</td></tr></table></div></div><div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">"
          "<p>很久以前的文章。Long Ago.</p></div>\n</body></html>\n"_s;
}

QString oldBlock(const QList<OldRow> &rows)
{
    QString block = u"<h2>testblog的博客<h4>[备份时间：2010/1/1]</h4></h2>\r\n<table>\r\n"_s;
    for (const OldRow &row : rows)
        block += u"<tr><td><a href=\""_s + row.address + u"\" target=_blank>[原网页]</a></td><td><a href=\"html/"_s
            + row.file + u"\" target=_blank>"_s + row.rowTitle + u"</a></td></tr>\r\n"_s;
    return block + u"</table>\r\n"_s;
}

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
        const QList<OldRow> old = oldRows();
        for (const OldRow &row : old)
            writeBytes(folder + u"/html/"_s + row.file, oldPage(row).toUtf8());
        // The first article listed again in a second block, as an earlier version could.
        writeBytes(folder + u"/testblog.html"_s,
                   (u"<html>\r\n<body>\r\n"_s + oldBlock(old.mid(0, 2)) + oldBlock({old[2], old[3], old[0]})
                    + u"</body>\r\n</html>"_s)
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
        {
            LoopbackServer second([&](const Request &r) { return rig.blog.handle(r, second.origin()); });
            const QStringList again = runBackup(rig.root.path(), u"testblog"_s, BackupRig::serviceAt(second.origin()));
            if (!again.contains(u"备份完成！"_s)) {
                std::fprintf(stderr, "%s\n", qPrintable(again.join(u'\n')));
                return 1;
            }
        }

        // The rows newest first (no two articles share a time), then those without one.
        struct Row {
            QString time, line, file;
            int k;
        };
        QList<Row> dated, undated;
        const QList<SavedArticle> saved = SavedArticles({rig.root.path(), u"testblog"_s, u"testblog"_s});
        QSet<QString> seen;
        for (const SavedArticle &article : saved) {
            // Each article at its first row, whichever address saved it.
            if (seen.contains(SavedArticleId(article.webURL)))
                continue;
            seen.insert(SavedArticleId(article.webURL));
            int k = -1;
            for (int i = 0; i < rig.blog.articleCount(); ++i) {
                if (rig.blog.articleAddress(i, rig.origin()) == article.webURL)
                    k = i;
            }
            for (qsizetype j = 0; k < 0 && j < old.size(); ++j) {
                if (old[j].address == article.webURL)
                    k = int(-1 - j);
            }
            const OldRow o = k < 0 ? old[-1 - k] : OldRow{};
            const SyntheticBlog::CatalogueHeading h = k < 0
                ? SyntheticBlog::CatalogueHeading{o.time, DecodeCharacterReferences(o.category),
                                                  o.tag.isEmpty() ? QStringList()
                                                                  : QStringList{DecodeCharacterReferences(o.tag)}}
                : SyntheticBlog::catalogueHeading(k);
            const QString title = k < 0
                ? o.title
                : DecodeCharacterReferences(SyntheticBlog::numberedTitle(0, rig.blog.articleTitle(k)).mid(2));
            // A web address that is not one (a script, data) gets no link.
            const QString web = k < 0 ? o.web : article.webURL;
            const QString line
                = QStringList{h.time, title, article.fileName(), web, h.category, h.tags.join(u',')}.join(u'|');
            (h.time.isEmpty() ? undated : dated).append({h.time, line, article.fileName(), k});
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
               // Typed in full-width mode, as a Chinese keyboard may.
               {u"ｗｈａｔ"_s, [](int k) { return k % 7 == 1; }},
               {u"ＬＯＮＧ　ＡＧＯ"_s, [](int k) { return k < 0; }},
               {u"r&d"_s, [](int k) { return k == -3 || (k >= 0 && (k % 4 == 2 || (k % 3 == 0 && k % 5 != 4))); }},
               {u"旅行 what?"_s, [](int k) { return k == 1; }},
               {u"100% 旧"_s, [](int k) { return k == -1; }},
               {u"</script>"_s, [](int k) { return k == -2; }},
               {u"EVIL𝄞"_s, [](int k) { return k == -3; }},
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
