#pragma once

#include <QString>

namespace quelmark {

// How an article is named: its numbered title, the file name of its page, and the index row's
// link to that page.

// "<number> <title>" with every "&nbsp;" removed.
QString NumberedTitle(qint32 number, const QString &title);

// The numbered title with the characters file systems refuse removed or replaced.
QString CleanTitle(const QString &title);

// The article page's file name without ".html": the cleaned title (with "_" for a NUL), cut at a
// character boundary where the whole name would be longer than a file system accepts. The number
// at its start stays.
QString ArticleFileStem(const QString &numberedTitle);

// The index row's local link text for an article page: "html/" + stem + ".html\" target=_blank>".
QString LocalURL(const QString &fileStem);

} // namespace quelmark
