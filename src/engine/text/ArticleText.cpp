#include "ArticleText.h"

#include "DecodeUtf8.h"
#include "SavedPageRead.h"
#include "TextSearch.h"

#include <QRegularExpression>

#include <utility>

namespace quelmark {
namespace {

const QString titleMarker = QStringLiteral("<title>");
const QString headStart = QStringLiteral("<div id=\"articlebody\" class=\"artical\"");
const QString headEnd = QStringLiteral("<div class=\"turnBoxzz\">");
const QString laterBodyStart = QLatin1StringView(bodyBlockStart) + QStringLiteral(" class=\"articalContent");
const QString bodyStart = laterBodyStart + QStringLiteral("  \">");
const QString bodyEnd = QStringLiteral("<div class=\"shareUp\">");

// The markers of an article page, as 1-based positions in the text that follows "<title>"
// (0 where a marker is absent). That text runs to the very end of the page: a share block that
// stands right at the end of a page still ends the body.
struct Markers {
    bool titleFound;
    qsizetype headStartAt, headEndAt, bodyStartAt, bodyEndAt;

    bool complete() const
    {
        return titleFound && headStartAt > 0 && headEndAt > headStartAt && bodyStartAt > 0 && bodyEndAt > bodyStartAt;
    }
};

// An ASCII marker as the bytes it is in a page.
QByteArray bytesOf(const QString &marker) { return marker.toLatin1(); }

}  // namespace

ArticleBytes GetContent(QByteArrayView page)
{
    ArticleBytes cut;
    const qsizetype t = Find(bytesOf(titleMarker), page);
    const QByteArrayView text = Slice(page, t + titleMarker.size(), page.size());
    const qsizetype exactBody = Find(bytesOf(bodyStart), text);
    // Later pages write the body's class with other spacing or a second class name; the id and
    // the beginning of the class stay.
    const Markers m{t > 0, Find(bytesOf(headStart), text), Find(bytesOf(headEnd), text),
                    exactBody > 0 ? exactBody : Find(bytesOf(laterBodyStart), text), Find(bytesOf(bodyEnd), text)};
    cut.complete = m.complete();
    // The service ends the article's own title with "_" and its blog's name. A page title without
    // it ends at "</title>", not at the first underscore somewhere further down in the markup.
    qsizetype u = Find(QByteArrayView("_"), text);
    const qsizetype end = Find(QByteArrayView("</title>"), text);
    if (end > 0 && (u == 0 || end < u))
        u = end;
    // Decoded with the ASCII character that ends it, so that a broken sequence at its end reads
    // as it does in the whole page's text (a lone lead byte there becomes U+FFFD, not nothing).
    if (u > 1) {
        cut.title = DecodeUtf8(Slice(text, 1, u));
        cut.title.chop(1);
    }
    cut.head = Slice(text, m.headStartAt, m.headEndAt - m.headStartAt);
    cut.body = Slice(text, m.bodyStartAt, m.bodyEndAt - m.bodyStartAt);
    return cut;
}

QByteArray ValidUtf8(QByteArray bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return bytes;
    // Decoded whole, so that a sequence cut short reads as the whole page's reader reads it.
    return DecodeUtf8(std::exchange(bytes, QByteArray())).toUtf8();
}

void ReplaceContent(QString &content, const QString &placeholder)
{
    content.replace(QStringLiteral("src=\"") + placeholder + QStringLiteral("\" real_src"), QStringLiteral("src"));

    // Later pages: the placeholder written protocol-relative, blanks around "=", attribute names
    // in capitals. Whatever the exact form above left is rewritten the same way.
    // The expression is made once per thread and placeholder, not once per article.
    thread_local QString madeFor;
    thread_local QRegularExpression lazy;
    if (lazy.pattern().isEmpty() || madeFor != placeholder) {
        QString relative = placeholder;
        if (relative.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
            relative = relative.mid(5);
        lazy = QRegularExpression(
            QStringLiteral(R"(\bsrc\s*=\s*"(?:http:)?%1" real_src\s*=\s*)").arg(QRegularExpression::escape(relative)),
            QRegularExpression::CaseInsensitiveOption);
        madeFor = placeholder;
    }
    if (content.contains(lazy))
        content.replace(lazy, QStringLiteral("src="));

    // A saved page is opened from disk, where a protocol-relative image address finds nothing.
    static const QRegularExpression relativeImage(QStringLiteral(R"((<img\b[^>]*?\bsrc\s*=\s*["']?)//)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (content.contains(relativeImage))
        content.replace(relativeImage, QStringLiteral("\\1http://"));
}

}  // namespace quelmark
