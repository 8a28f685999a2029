// Any page text through every scraper's steps: no crash, no hang, no read out of bounds, and the
// results stay within what the page holds.
#include "ArticleAddress.h"
#include "ArticleName.h"
#include "ArticlePage.h"
#include "ArticleText.h"
#include "DecodeUtf8.h"
#include "ListScraper.h"
#include "PageFetcher.h"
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

    QString title;
    bool complete = false;
    QString content = GetContent(page, title, &complete);
    if (title.size() > page.size() || content.size() > 2 * page.size() + 6)
        abort();
    const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
    ReplaceContent(content, placeholder);
    const QString stem = ArticleFileStem(NumberedTitle(7, title));
    if (!stem.startsWith(QStringLiteral("7 ")) || (stem + QStringLiteral(".html")).toUtf8().size() > 255)
        abort();
    const QByteArray whole = ArticlePage(content, title);

    // The page made from the bytes, without decoding them whole, is the same page.
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (bytes.isValidUtf8()) {
        const ArticleBytes cut = CutArticle(bytes);
        if (cut.complete != complete)
            abort();
        if (complete && (cut.title != title || ArticlePageBytes(cut, title, placeholder).joined() != whole))
            abort();
        // And so with the blog's links pointed at the backup.
        const ArticleLinkRule links{ServiceHosts(base), QStringLiteral("blog_1"), QStringLiteral("../links/")};
        QString linked = GetContent(page, title);
        RewriteArticleContent(linked, placeholder, &links);
        if (complete && ArticlePageBytes(cut, title, placeholder, &links).joined() != ArticlePage(linked, title))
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
