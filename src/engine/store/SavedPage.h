#pragma once

#include "ArticlePage.h"
#include "Result.h"

#include <QString>

#include <functional>

namespace quelmark {

enum class SaveOutcome {
    Written,
    AlreadyThere,  // the very same page was there already (an earlier run saved it) and stays
};

struct SavedPage {
    SaveOutcome outcome = SaveOutcome::Written;
    QString fileStem;  // the name the page has, without ".html"
};

// Writes the article page into folder as <fileStem>.html. An existing page is never touched:
// when another article's page has that name, this one takes the first free name of
// "<fileStem> (2)", "(3)" ... The page appears whole or not at all.
Result<SavedPage> SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                              const QString &title);
// beforeNaming, when given, is told each free name just before the page may take it; when it
// fails, the page takes no name and the save fails with its reason.
Result<SavedPage> SaveArticle(const QString &folder, const QString &fileStem, const PageBytes &page,
                              const std::function<Status(const QString &)> &beforeNaming = {});

}  // namespace quelmark
