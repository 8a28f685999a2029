#include "RedirectTarget.h"

#include "PercentEncoding.h"
#include "WireAddress.h"

namespace quelmark {

bool IsFollowedRedirect(long status)
{
    // For any other status, 304 included, RequestOnce leaves the location empty.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString ResolveReference(const QString &base, const QString &reference)
{
    for (qsizetype i = 0; i < reference.size(); ++i) {
        const QChar c = reference[i];
        if (c == QLatin1Char(':') && i > 0)
            return reference;  // it has a scheme of its own
        const bool schemeChar = (c.unicode() < 0x80 && c.isLetter())
            || (i > 0
                && ((c.unicode() < 0x80 && c.isDigit()) || c == QLatin1Char('+') || c == QLatin1Char('-')
                    || c == QLatin1Char('.')));
        // Stopping here keeps a later colon from passing for a scheme's: "a/b:c" is relative.
        if (!schemeChar)
            break;
    }
    const qsizetype schemeEnd = base.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return {};
    if (reference.startsWith(QLatin1String("//")))
        return base.left(schemeEnd + 1) + reference;
    // The earliest of the stops at or after from, or the base's end when there is none.
    auto firstOf = [&](const char *stops, qsizetype from) {
        qsizetype at = base.size();
        for (const char *c = stops; *c; ++c) {
            const qsizetype i = base.indexOf(QLatin1Char(*c), from);
            if (i >= 0 && i < at)
                at = i;
        }
        return at;
    };
    const qsizetype pathStart = firstOf("/?#", schemeEnd + 3);
    const qsizetype pathEnd = firstOf("?#", pathStart);
    const QString origin = base.left(pathStart);
    const QString path = base.mid(pathStart, pathEnd - pathStart);
    // The base keeps its query here and loses only its fragment.
    if (reference.isEmpty() || reference.startsWith(QLatin1Char('#')))
        return base.left(firstOf("#", pathStart)) + reference;
    if (reference.startsWith(QLatin1Char('?')))
        return origin + path + reference;
    if (reference.startsWith(QLatin1Char('/')))
        return origin + reference;
    // "/a/b.html" gives "/a/", so "c" becomes "/a/c"; a base with no path gives nothing, hence the
    // "/" below.
    const QString directory = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    return origin + (directory.isEmpty() ? QStringLiteral("/") : directory) + reference;
}

QByteArray RedirectTarget(const QByteArray &from, const QByteArray &location)
{
    const QString reference = QString::fromLatin1(PercentEncodedOutsideAscii(location)).trimmed();
    return WireAddress(ResolveReference(QString::fromLatin1(from), reference));
}

}  // namespace quelmark
