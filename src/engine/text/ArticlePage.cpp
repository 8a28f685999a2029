#include "ArticlePage.h"

#include "DecodeUtf8.h"

#include <utility>

namespace quelmark {
namespace {

const QString pageHead = QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
                                        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
                                        "<head>\r\n"
                                        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
                                        "<title>");
const QString titleEnd = QStringLiteral("</title>");
const QString afterTitle = titleEnd + QStringLiteral("\r\n</head>\r\n<body>\r\n");
const QString pageEnd = QStringLiteral("\r\n</body>\r\n</html>");

// Stretches of rewritten text closer than this are rewritten as one, so that a page with many
// images is a few pieces, not thousands.
constexpr qsizetype joinGap = 4096;

bool isRc(const char *p) { return (p[0] | 0x20) == 'r' && (p[1] | 0x20) == 'c'; }

// No byte but 'h' and 'H' gives 'h' with 0x20 set, and the same for the other letters.
bool isHref(const char *p, qsizetype left)
{
    return left >= 4 && (p[0] | 0x20) == 'h' && (p[1] | 0x20) == 'r' && (p[2] | 0x20) == 'e' && (p[3] | 0x20) == 'f';
}

// Appends text, which starts where a '>' ended the text before it (or where the content starts),
// to page: as it stands, but for the stretches the rewriting could change.
//
// Every rewrite of ReplaceContent matches "src" (in some letter case: and no character but 'r'
// and 'R' matches 'r' without regard to case, nor any but 'c' and 'C' 'c'), none can match
// across a '>' (given a placeholder without one), and none writes or removes a '>'; the link
// rewriting keeps to the same rules with "href". So the rewriting of the whole content is the
// rewriting of each stretch from one '>' to the next, and a stretch without "rc" (nor, with
// links, "href") stays as it is. Each stretch that has one is decoded, rewritten as
// RewriteArticleContent rewrites, and encoded; the rest of the text stays a view.
void appendRewritten(QByteArrayView text, const QString &placeholder, const ArticleLinkRule *links, PageBytes &page)
{
    const char *const data = text.data();
    const qsizetype n = text.size();
    qsizetype done = 0;            // text before this is in the page
    qsizetype from = -1, to = -1;  // the stretch to rewrite, not yet rewritten
    auto flush = [&] {
        if (from < 0)
            return;
        if (from > done)
            page.pieces.append(text.sliced(done, from - done));
        QString stretch = DecodeUtf8(text.sliced(from, to - from));
        RewriteArticleContent(stretch, placeholder, links);
        QByteArray bytes = stretch.toUtf8();
        bytes.squeeze();
        page.made.append(bytes);
        page.pieces.append(page.made.constLast());
        done = to;
        from = to = -1;
    };
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (!isRc(data + i) && !(links && isHref(data + i, n - i)))
            continue;
        const qsizetype gt = text.first(i).lastIndexOf('>');
        const qsizetype start = gt < 0 ? 0 : gt + 1;
        const qsizetype next = text.indexOf('>', i);
        const qsizetype end = next < 0 ? n : next + 1;
        if (from >= 0 && start > to + joinGap)
            flush();
        if (from < 0)
            from = qMax(start, done);
        to = end;
        i = end - 1;  // the next "rc" past this stretch
    }
    flush();
    if (done < n)
        page.pieces.append(text.sliced(done));
}

}  // namespace

qint64 PageBytes::size() const
{
    qint64 total = 0;
    for (QByteArrayView piece : pieces)
        total += piece.size();
    return total;
}

qint64 PageBytes::madeBytes() const
{
    qint64 total = 0;
    for (const QByteArray &piece : made)
        total += piece.capacity();
    return total;
}

QByteArray PageBytes::joined() const
{
    QByteArray all;
    all.reserve(qsizetype(size()));
    for (QByteArrayView piece : pieces)
        all.append(piece);
    return all;
}

QByteArray ArticlePageHead(const QString &title) { return (pageHead + title + titleEnd).toUtf8(); }

namespace {
const QString privateMark = QStringLiteral("<meta name=\"quelmark-list\" content=\"private\" />");
}  // namespace

void MarkPrivateArticle(PageBytes &page)
{
    if (page.pieces.isEmpty())
        return;
    QByteArray first = page.pieces.first().toByteArray();
    const QByteArray at = (titleEnd + QStringLiteral("\r\n</head>")).toUtf8();
    const qsizetype where = first.indexOf(at);
    if (where < 0)
        return;
    first.insert(where + titleEnd.size() + 2, (privateMark + QStringLiteral("\r\n")).toUtf8());
    // The other pieces stay views into what they point into; the first is made anew.
    page.made.append(std::move(first));
    page.pieces.first() = page.made.constLast();
}

bool IsPrivateArticlePage(QStringView page)
{
    const qsizetype headEnd = page.indexOf(u"</head>");
    return page.first(headEnd < 0 ? page.size() : headEnd).contains(privateMark);
}

void RewriteArticleContent(QString &content, const QString &placeholder, const ArticleLinkRule *links)
{
    ReplaceContent(content, placeholder);
    if (links)
        RewriteArticleLinks(content, *links);
}

PageBytes ArticlePageBytes(const ArticleBytes &cut, const QString &title, const QString &placeholder,
                           const ArticleLinkRule *links)
{
    PageBytes page;
    // The head's last stretch (after its last '>') and the "</div>" that follows it are one
    // stretch: they go together into a piece of their own.
    const qsizetype lastGt = cut.head.lastIndexOf('>');
    const QByteArrayView headWhole = cut.head.first(lastGt + 1);
    QByteArray top = (pageHead + title + afterTitle).toUtf8();
    if (placeholder.contains(QLatin1Char('>'))) {
        // Rewriting could reach across a '>': the content is rewritten whole.
        QString content = DecodeUtf8(cut.head) + QStringLiteral("</div>") + DecodeUtf8(cut.body);
        RewriteArticleContent(content, placeholder, links);
        page.made.append(top + content.toUtf8() + pageEnd.toUtf8());
        page.pieces.append(page.made.constLast());
        return page;
    }
    page.made.append(top);
    page.pieces.append(page.made.constLast());
    appendRewritten(headWhole, placeholder, links, page);
    const QByteArray headTail = cut.head.sliced(lastGt + 1).toByteArray() + "</div>";
    page.made.append(headTail);  // kept whole: appendRewritten's views may point into it
    appendRewritten(page.made.constLast(), placeholder, links, page);
    appendRewritten(cut.body, placeholder, links, page);
    page.made.append(pageEnd.toUtf8());
    page.pieces.append(page.made.constLast());
    return page;
}

void RewriteWholeContent(PageBytes &page, const std::function<void(QString &content)> &rewrite)
{
    if (page.pieces.size() < 2)
        return;
    QByteArray bytes;
    for (qsizetype i = 1; i + 1 < page.pieces.size(); ++i)
        bytes.append(page.pieces[i]);
    QString content = DecodeUtf8(std::exchange(bytes, QByteArray()));
    rewrite(content);
    PageBytes whole;
    whole.made = {page.pieces.first().toByteArray(), content.toUtf8(), page.pieces.last().toByteArray()};
    for (const QByteArray &piece : whole.made)
        whole.pieces.append(piece);
    page = std::move(whole);
}

}  // namespace quelmark
