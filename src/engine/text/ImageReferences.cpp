#include "ImageReferences.h"

#include <QHash>

namespace quelmark {
namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

}  // namespace

QString DecodeCharacterReferences(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    static const QHash<QString, QChar> named = {{QStringLiteral("amp"), u'&'},
                                                {QStringLiteral("lt"), u'<'},
                                                {QStringLiteral("gt"), u'>'},
                                                {QStringLiteral("quot"), u'"'},
                                                {QStringLiteral("apos"), u'\''}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype semi = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        if (semi > i + 1 && semi - i <= 12) {
            const QStringView ref = text.sliced(i + 1, semi - i - 1);
            bool ok = false;
            char32_t code = 0;
            if (ref.startsWith(u"#x") || ref.startsWith(u"#X"))
                code = ref.sliced(2).toUInt(&ok, 16);
            else if (ref.startsWith(u'#'))
                code = ref.sliced(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                out += QString::fromUcs4(&code, 1);
                i = semi + 1;
                continue;
            }
            if (const auto c = named.constFind(ref.toString()); c != named.constEnd()) {
                out += *c;
                i = semi + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

QList<ImageRef> FindImages(QStringView content, bool withHttps)
{
    QList<ImageRef> found;
    const qsizetype n = content.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = content.indexOf(u'<', i);
        if (lt < 0 || lt + 4 > n)
            break;
        i = lt + 1;
        if (content.sliced(lt + 1, 3).compare(u"img", Qt::CaseInsensitive) != 0
            || (lt + 4 < n && !isBlank(content[lt + 4]) && content[lt + 4] != u'/' && content[lt + 4] != u'>'))
            continue;
        // The attributes, one after the other, up to the end of the tag; the first src counts.
        qsizetype p = lt + 4;
        bool seenSrc = false;
        while (p < n) {
            while (p < n && (isBlank(content[p]) || content[p] == u'/'))
                ++p;
            if (p >= n || content[p] == u'>')
                break;
            const qsizetype nameStart = p;
            while (p < n && !isBlank(content[p]) && content[p] != u'=' && content[p] != u'>' && content[p] != u'/')
                ++p;
            const QStringView name = content.sliced(nameStart, p - nameStart);
            qsizetype q = p;
            while (q < n && isBlank(content[q]))
                ++q;
            if (q >= n || content[q] != u'=')
                continue;  // an attribute without a value
            ++q;
            while (q < n && isBlank(content[q]))
                ++q;
            qsizetype valueStart = q, valueEnd = q;
            if (q < n && (content[q] == u'"' || content[q] == u'\'')) {
                const qsizetype close = content.indexOf(content[q], q + 1);
                if (close < 0) {
                    p = n;  // an unclosed value runs to the end: no picture in it
                    break;
                }
                valueStart = q + 1;
                valueEnd = close;
                p = close + 1;
            } else {
                while (q < n && !isBlank(content[q]) && content[q] != u'>')
                    ++q;
                valueEnd = q;
                p = q;
            }
            if (seenSrc || name.compare(u"src", Qt::CaseInsensitive) != 0)
                continue;
            seenSrc = true;
            const QString address
                = DecodeCharacterReferences(content.sliced(valueStart, valueEnd - valueStart)).trimmed();
            if (address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
                || (withHttps && address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)))
                found.append({valueStart, valueEnd - valueStart, address});
        }
        i = qMax(i, p);
    }
    return found;
}

}  // namespace quelmark
