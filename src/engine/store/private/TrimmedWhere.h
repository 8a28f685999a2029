#pragma once

#include <QtGlobal>

namespace quelmark {

// text without the characters at its start and at its end for which strip is true; a QString or
// a QByteArray.
template <typename Text, typename Strip>
Text TrimmedWhere(const Text &text, Strip strip)
{
    qsizetype b = 0, e = text.size();
    while (b < e && strip(text[b]))
        ++b;
    while (e > b && strip(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

}  // namespace quelmark
