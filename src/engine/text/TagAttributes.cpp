/*
 * Reads a tag's attributes in one forward pass over the markup. The methods share the position p,
 * which only advances: next moves it past one attribute with a value, while find and end are loops
 * over next.
 */
#include "TagAttributes.h"

namespace quelmark {

bool TagAttributes::next(TagAttribute &attribute)
{
    const qsizetype n = markup.size();
    while (p < n) {
        while (p < n && (IsTagBlank(markup[p]) || markup[p] == u'/'))
            ++p;
        if (p >= n || markup[p] == u'>')
            return false;
        const qsizetype nameStart = p;
        while (p < n && !IsTagBlank(markup[p]) && markup[p] != u'=' && markup[p] != u'>' && markup[p] != u'/')
            ++p;
        const QStringView name = markup.sliced(nameStart, p - nameStart);
        qsizetype q = p;
        while (q < n && IsTagBlank(markup[q]))
            ++q;
        if (q >= n || markup[q] != u'=')
            continue;  // an attribute without a value
        ++q;
        while (q < n && IsTagBlank(markup[q]))
            ++q;
        attribute.name = name;
        if (q < n && (markup[q] == u'"' || markup[q] == u'\'')) {
            const qsizetype close = markup.indexOf(markup[q], q + 1);
            // A quote never closed uses up the markup, so later calls also return false.
            if (close < 0) {
                p = n;
                return false;
            }
            attribute.valueStart = q + 1;
            attribute.valueEnd = close;
            p = close + 1;
        } else {
            attribute.valueStart = q;
            // A slash belongs to a bare value, so src=a/b yields "a/b".
            while (q < n && !IsTagBlank(markup[q]) && markup[q] != u'>')
                ++q;
            attribute.valueEnd = q;
            p = q;
        }
        return true;
    }
    return false;
}

// Searches from p onward, so attributes already read are not found again.
bool TagAttributes::find(QStringView name, TagAttribute &attribute)
{
    while (next(attribute)) {
        if (attribute.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Returns the position of the closing '>', or the markup's size when none is reached.
qsizetype TagAttributes::end()
{
    TagAttribute rest;
    while (next(rest)) {}
    return p;
}

}  // namespace quelmark
