/*
 * Scans markup for img tags and collects the ones whose src names a picture address of an accepted
 * scheme. FindImages passes each tag to a TagAttributes reader, which also tells it where to
 * resume, and decodes the src value with DecodeCharacterReferences before testing the scheme.
 * Positions in the results count in the undecoded content.
 */
#include "ImageReferences.h"

#include "TagAttributes.h"

#include <QHash>

namespace quelmark {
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
        // At most eleven characters may stand between "&" and ";", so a stray "&" far from a
        // semicolon stays text.
        if (semi > i + 1 && semi - i <= 12) {
            const QStringView ref = text.sliced(i + 1, semi - i - 1);
            bool ok = false;
            char32_t code = 0;
            if (ref.startsWith(u"#x") || ref.startsWith(u"#X"))
                code = ref.sliced(2).toUInt(&ok, 16);
            else if (ref.startsWith(u'#'))
                code = ref.sliced(1).toUInt(&ok, 10);
            // Zero, surrogates and values above U+10FFFF are not characters, and a number too
            // large for toUInt clears ok; such references stay as written.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                out += QString::fromUcs4(&code, 1);
                // Resuming past the ";" decodes once: "&amp;lt;" gives "&lt;", not "<".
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
        // The character after the name must end it, so "<imgx" is passed over.
        if (content.sliced(lt + 1, 3).compare(u"img", Qt::CaseInsensitive) != 0
            || (lt + 4 < n && !IsTagBlank(content[lt + 4]) && content[lt + 4] != u'/' && content[lt + 4] != u'>'))
            continue;
        // The first src counts; a quoted value may hold a '>', and one never closed runs to
        // the end, with no picture in it or after it.
        TagAttributes attributes(content, lt + 4);
        TagAttribute src;
        if (attributes.find(u"src", src)) {
            // Decoding and trimming can make the address shorter than its span: "&amp;" takes five
            // characters there but one here.
            const QString address
                = DecodeCharacterReferences(content.sliced(src.valueStart, src.valueEnd - src.valueStart)).trimmed();
            if (address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
                || (withHttps && address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)))
                found.append({src.valueStart, src.valueEnd - src.valueStart, address});
        }
        // Skipping the whole tag keeps an "<img" inside a quoted value from counting.
        i = attributes.end();
    }
    return found;
}

}  // namespace quelmark
