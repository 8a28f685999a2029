// Any page text through every scraper's steps: no crash, no hang, no read out of bounds, and the
// results stay within what the page holds.
#include "ArticleAddress.h"
#include "ArticleFromReply.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "AuthorOnlyNotice.h"
#include "DecodeUtf8.h"
#include "ListScraper.h"
#include "PageFetcher.h"
#include "ServiceHosts.h"
#include "TextSearch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quelmark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = DecodeUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const QString base = QStringLiteral("http://blog.sina.com.cn/");

    const QString first = FirstListAddress(page, base, QStringLiteral("taqing"));
    if (first.size() > page.size() + 5)  // "http:" may complete a protocol-relative address
        abort();
    ListPageAddress(ListPageStem(first), 2);

    const QStringList addresses = ArticleAddresses(page);
    if (addresses.size() > page.count(QStringLiteral("<span class=\"atc_title\">")))
        abort();

    // The author-only notice reads the same in the page's text as in its bytes.
    if (QByteArrayView(data, size).isValidUtf8()
        && ShowsAuthorOnlyNotice(page) != ShowsAuthorOnlyNotice(QByteArrayView(data, size)))
        abort();

    // The one article pipeline, from the reply's bytes as a worker makes its page.
    const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
    const ArticleLinkRule links{ServiceHosts(base), QStringLiteral("blog_1"), QStringLiteral("../links/")};
    const ArticleFromReply plain
        = MakeArticleFromReply(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), {7, placeholder});
    const QByteArray &bytes = plain.reply;
    if (!QByteArrayView(bytes).isValidUtf8()
        || (QByteArrayView(data, size).isValidUtf8() && bytes.size() != qsizetype(size)))
        abort();
    const ArticleBytes &cut = plain.made.cut;
    // A page without every marker may have its head and body overlap: each lies within the page.
    const auto within = [&](QByteArrayView part) {
        return part.isEmpty()
            || (part.data() >= bytes.data() && part.data() + part.size() <= bytes.data() + bytes.size());
    };
    if (cut.title.size() > bytes.size() || !within(cut.head) || !within(cut.body))
        abort();
    // A page is made only of a page with every marker (a worker saves no other).
    if (cut.complete != !plain.made.page.pieces.isEmpty())
        abort();
    const QString stem = ArticleFileStem(NumberedTitle(7, cut.title));
    if (!stem.startsWith(QStringLiteral("7 ")) || (stem + QStringLiteral(".html")).toUtf8().size() > 255)
        abort();
    for (const ArticleLinkRule *rule : {static_cast<const ArticleLinkRule *>(nullptr), &links}) {
        if (!cut.complete)
            break;
        // Rewritten stretch by stretch, the content is what it is rewritten whole.
        const MadeArticle article = MakeArticle(bytes, {7, placeholder, rule});
        const PageBytes &page = article.page;
        const QByteArray made = page.joined();
        if (made.size() != page.size() || !QByteArrayView(made).isValidUtf8())
            abort();
        PageBytes whole;
        whole.made = {page.pieces.first().toByteArray(), cut.head.toByteArray() + "</div>" + cut.body.toByteArray(),
                      page.pieces.last().toByteArray()};
        for (const QByteArray &piece : whole.made)
            whole.pieces.append(piece);
        RewriteWholeContent(whole, [&](QString &content) { RewriteArticleContent(content, placeholder, rule); });
        if (whole.joined() != made)
            abort();
    }

    // The helpers themselves, at positions the page's own bytes choose.
    if (size >= 2) {
        const qsizetype index = qsizetype(int8_t(data[0]));
        const qsizetype count = qsizetype(int8_t(data[1])) * 3;
        const QStringView slice = Slice(page, index, count);
        if (slice.size() > qMax<qsizetype>(count, 0) || slice.size() > page.size())
            abort();
        const qsizetype at = Find(slice, page);
        if (!slice.isEmpty() && (at < 1 || at > page.size()))
            abort();
    }
    return 0;
}
