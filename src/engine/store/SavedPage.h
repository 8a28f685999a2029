#pragma once

#include "ArticlePage.h"
#include "Result.h"

#include <QString>

#include <functional>

namespace quelmark {

// Writes the article page into folder as <fileStem>.html and gives the name the page has, without
// ".html". An existing page is never touched: when another article's page has that name, this one
// takes the first free name of "<fileStem> (2)", "(3)" ...; the very same page, saved there by an
// earlier run, stays and is named. The page appears whole or not at all. beforeNaming, when
// given, is told each free name just before the page may take it; when it fails, the page takes
// no name and the save fails with its reason.
Result<QString> SaveArticle(const QString &folder, const QString &fileStem, const PageBytes &page,
                            const std::function<Status(const QString &)> &beforeNaming = {});

}  // namespace quelmark
