#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// What the service writes about an article in its heading block, as a saved page keeps it:
// when it was published, its category and its tags, with character references decoded for
// display. Pages of other markup (or none) give an invalid time and empty texts.
struct ArticleHeading {
    // The article's title as the heading block shows it, as text (its markup left out, as a
    // browser shows it); empty when the block shows none.
    QString title;
    QDateTime time;  // local time as the service shows it; invalid when the page shows none
    QString category;
    QStringList tags;
};

// Reads the heading block of a saved article page (or of the service's article page):
//   title     <h2 id="t_…" class="titName SG_txta">title</h2> (the element whose class names titName)
//   time      <span class="time SG_txtc">(2009-11-10 15:51:10)</span>
//   category  <td class="blog_class"><span class="SG_txtb">分类：</span><a href="…">name</a></td>
//   tags      <td class="blog_tag"> then "<h3>标签：</h3>" and links (earlier pages), or
//             "<span class="SG_txtb">标签：</span>" and one <h3><a …>tag</a></h3> per tag
//             (later pages; a <script> may stand first), up to </td>;
//             <div class="articalTag" …><span class="SG_txtb">标签：</span>a b</div> (plain text)
ArticleHeading ReadArticleHeading(QStringView page);

// The text of a stretch of markup as a reader sees it: tags, scripts, styles and comments
// removed, character references decoded, runs of white space made one blank.
QString VisibleText(QStringView markup);

}  // namespace quelmark
