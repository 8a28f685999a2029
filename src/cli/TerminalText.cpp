/*
 * Escapes text in one pass over its UTF-16 units, then prints it as one UTF-8 line.
 */
#include "TerminalText.h"

namespace quelmark::cli {
namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Surrogates fall in none of these ranges, so pairs pass through whole.
bool needsEscape(char16_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || isBidiControl(c); }

QString hex(char16_t c, int digits) { return QStringLiteral("%1").arg(uint(c), digits, 16, QLatin1Char('0')); }

QString escaped(char16_t c)
{
    switch (c) {
    case u'\t':
        return QStringLiteral("\\t");
    case u'\n':
        return QStringLiteral("\\n");
    case u'\r':
        return QStringLiteral("\\r");
    default:
        break;
    }
    if (c <= 0x7F)
        return QStringLiteral("\\x") + hex(c, 2);
    // Four digits are enough, since c is a single UTF-16 unit.
    return QStringLiteral("\\u") + hex(c, 4);
}

// Whether a backslash before c would read as the start of an escape.
bool startsEscape(char16_t c)
{
    return c == u'\\' || c == u'x' || c == u'u' || c == u't' || c == u'n' || c == u'r' || needsEscape(c);
}

}  // namespace

QString TerminalSafe(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The test looks at the next input character: a backslash before t is doubled, C:\dir
        // stays unchanged, and a final backslash stays single.
        if (needsEscape(c))
            shown += escaped(c);
        else if (c == u'\\' && i + 1 < text.size() && startsEscape(text[i + 1].unicode()))
            shown += QStringLiteral("\\\\");
        else
            shown += QChar(c);
    }
    return shown;
}

void PrintLine(std::FILE *out, const QString &line)
{
    // The break is added after escaping, so a newline inside line shows as \n and starts no second
    // row.
    std::fprintf(out, "%s\n", TerminalSafe(line).toUtf8().constData());
    std::fflush(out);
}

}  // namespace quelmark::cli
