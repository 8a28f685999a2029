/*
 * Turns an article's number and title into the names its backup uses. NumberedTitle joins the two,
 * ArticleFileStem cleans and shortens the result through CleanTitle, and LocalURL builds the index
 * link from that stem.
 */
#include "ArticleName.h"

#include "BackupLayout.h"

#include <climits>

namespace quelmark {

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
    // In a link "#" would start a fragment, so "C# tips" becomes "CSharp tips".
    t.replace(QLatin1Char('#'), QStringLiteral("Sharp"));
    return t;
}

QString ArticleFileStem(const QString &numberedTitle)
{
    QString stem = CleanTitle(numberedTitle);
    // The one character no file name can hold.
    stem.replace(QChar(u'\0'), QLatin1Char('_'));
    // The limit counts bytes, not characters, hence the UTF-8 sizes below: a Chinese character
    // usually takes three.
    const qsizetype budget = NAME_MAX - BackupLayout::pageSuffix.size();
    if (stem.toUtf8().size() <= budget)
        return stem;
    // Cut at a character boundary: a surrogate pair is one character.
    qsizetype bytes = 0, cut = 0;
    while (cut < stem.size()) {
        const bool pair = stem[cut].isHighSurrogate() && cut + 1 < stem.size()
            && stem[cut + 1].isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const qsizetype width = stem.mid(cut, units).toUtf8().size();
        // Stops before the character that would overrun, so the stem may end a few bytes short of
        // the budget.
        if (bytes + width > budget)
            break;
        bytes += width;
        cut += units;
    }
    return stem.left(cut);
}

QString LocalURL(const QString &fileStem)
{
    return BackupLayout::articleFolderName + QLatin1Char('/') + fileStem + BackupLayout::pageSuffix
        + QStringLiteral("\" target=_blank>");
}

} // namespace quelmark
