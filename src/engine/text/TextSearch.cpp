/*
 * Searches and cuts text or byte views with two shared templates, which the public overloads only
 * forward to.
 */
#include "TextSearch.h"

namespace quelmark {
namespace {

// One implementation for text and for bytes: both views search and cut alike.
template <typename View>
qsizetype find(View pattern, View text)
{
    if (pattern.isEmpty() || text.isEmpty())
        return 0;
    // indexOf gives -1 when nothing matches, so adding 1 makes that 0.
    return text.indexOf(pattern) + 1;
}

template <typename View>
View slice(View text, qsizetype index, qsizetype count)
{
    const qsizetype start = index < 1 ? 0 : index - 1;
    if (start >= text.size() || count <= 0)
        return {};
    // For 10 units, index 8 and count 5, start is 7 and min(5, 3) keeps 3.
    return text.sliced(start, qMin(count, text.size() - start));
}

}  // namespace

qsizetype Find(QStringView pattern, QStringView text) { return find(pattern, text); }
qsizetype Find(QByteArrayView pattern, QByteArrayView text) { return find(pattern, text); }
QStringView Slice(QStringView text, qsizetype index, qsizetype count) { return slice(text, index, count); }
QByteArrayView Slice(QByteArrayView text, qsizetype index, qsizetype count) { return slice(text, index, count); }

}  // namespace quelmark
