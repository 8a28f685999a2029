#pragma once

#include "SavedPageRead.h"

#include <QString>

namespace quelmark {

// How an article is named: its numbered title (NumberedTitle, beside its inverse OwnTitle) and
// the file name of its page (the index row's link to that page is IndexRow's).

// The numbered title with the characters file systems refuse removed or replaced.
QString CleanTitle(const QString &title);

// The article page's file name without ".html": the cleaned title, its numeric character
// references ("&#60;") read as their characters first (with "_" for each control character), cut at a character boundary where the whole name would be longer than a file
// system accepts. The number at its start stays.
QString ArticleFileStem(const QString &numberedTitle);

// The n-th name for a page whose file name is taken by another article's page: the stem itself
// for n = 1, then "<stem> (2)", "<stem> (3)" ..., cut so that the name still fits.
QString NumberedFileStem(const QString &fileStem, int n);

}  // namespace quelmark
