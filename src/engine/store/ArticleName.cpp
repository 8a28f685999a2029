#include "ArticleName.h"

#include "BackupLayout.h"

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

}  // namespace

QString NumberedTitle(qint32 number, const QString &title)
{
    QString numbered = QString::number(number) + QLatin1Char(' ') + title;
    numbered.remove(QStringLiteral("&nbsp;"));
    return numbered;
}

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
    QString stem = CleanTitle(numberedTitle);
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
