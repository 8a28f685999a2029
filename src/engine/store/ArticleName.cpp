#include "ArticleName.h"

#include "BackupLayout.h"

#include <QRegularExpression>

#include <climits>

namespace quelmark {
namespace {

// text cut at a character boundary (a surrogate pair is one character) to at most budget bytes
// of UTF-8.
QString cutToBytes(const QString &text, qsizetype budget)
{
    if (text.toUtf8().size() <= budget)
        return text;
    qsizetype bytes = 0, cut = 0;
    while (cut < text.size()) {
        const bool pair = text[cut].isHighSurrogate() && cut + 1 < text.size() && text[cut + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype width = text.mid(cut, units).toUtf8().size();
        if (bytes + width > budget)
            break;
        bytes += width;
        cut += units;
    }
    return text.left(cut);
}

// text with every numeric character reference ("&#60;", "&#x3C;") made the character it stands
// for, as a browser shows the title. One that stands for no character (0, a surrogate, past
// U+10FFFF) becomes U+FFFD, as a browser makes it; text that is no reference stays as it is.
QString decodedNumericReferences(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("&#(?:([0-9]{1,8})|[xX]([0-9A-Fa-f]{1,8}));"));
    if (!text.contains(QStringLiteral("&#")))
        return text;
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        bool ok = false;
        const uint code = m.hasCaptured(1) ? m.captured(1).toUInt(&ok, 10) : m.captured(2).toUInt(&ok, 16);
        const bool character = ok && code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        const char32_t c = character ? char32_t(code) : U'\uFFFD';
        out += QString::fromUcs4(&c, 1);
        from = m.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

}  // namespace

QString CleanTitle(const QString &title)
{
    QString t = title;
    t.remove(QLatin1Char('*'));
    t.remove(QLatin1Char('/'));
    t.remove(QLatin1Char('\\'));
    t.remove(QLatin1Char(':'));
    t.remove(QLatin1Char('?'));
    t.remove(QLatin1Char('"'));
    t.replace(QLatin1Char('<'), QLatin1Char('('));
    t.replace(QLatin1Char('>'), QLatin1Char(')'));
    t.remove(QLatin1Char('|'));
    t.replace(QLatin1Char('#'), QStringLiteral("Sharp"));
    return t;
}

QString ArticleFileStem(const QString &numberedTitle)
{
    // A reference is its character, then cleaned as that character typed would be ("&#60;" is
    // "<", so "("), not the letters of the reference ("&Sharp60;").
    QString stem = CleanTitle(decodedNumericReferences(numberedTitle));
    // Control characters make names that no one can type and that terminals garble; NUL cannot
    // stand in a file name at all.
    for (QChar &c : stem) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    }
    return cutToBytes(stem, NAME_MAX - BackupLayout::pageSuffix.size());
}

QString NumberedFileStem(const QString &fileStem, int n)
{
    if (n <= 1)
        return fileStem;
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    return cutToBytes(fileStem, NAME_MAX - BackupLayout::pageSuffix.size() - suffix.size()) + suffix;
}

}  // namespace quelmark
