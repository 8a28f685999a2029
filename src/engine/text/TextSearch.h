#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace quelmark {

// The two text helpers the scrapers are written with. Positions are 1-based and count the view's
// units (UTF-16 code units of text, bytes of a page not yet decoded); both work on views, so
// chaining them over a page copies nothing.

// Position of the first exact (case-sensitive) occurrence of pattern in text, or 0 when it does
// not occur or when either string is empty.
qsizetype Find(QStringView pattern, QStringView text);
qsizetype Find(QByteArrayView pattern, QByteArrayView text);

// The part of text that starts at the 1-based index and is at most count units long. An index of
// 0 or less starts at the first unit; an index past the end or a count of 0 or less gives the
// empty view; a count reaching past the end stops at the end.
QStringView Slice(QStringView text, qsizetype index, qsizetype count);
QByteArrayView Slice(QByteArrayView text, qsizetype index, qsizetype count);

}  // namespace quelmark
