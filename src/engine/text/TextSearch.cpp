#include "TextSearch.h"

namespace quelmark {

qsizetype Find(QStringView pattern, QStringView text)
{
    if (pattern.isEmpty() || text.isEmpty())
        return 0;
    return text.indexOf(pattern, 0, Qt::CaseSensitive) + 1;
}

QStringView Slice(QStringView text, qsizetype index, qsizetype count)
{
    const qsizetype start = index < 1 ? 0 : index - 1;
    if (start >= text.size() || count <= 0)
        return {};
    return text.mid(start, qMin(count, text.size() - start));
}

}  // namespace quelmark
