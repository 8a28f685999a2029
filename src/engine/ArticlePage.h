#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace quelmark {

// The standalone UTF-8 page that holds one article.
QByteArray ArticlePage(const QString &content, const QString &title);

enum class SaveOutcome {
    Written,
    AlreadyThere,  // a page of that name existed and was left as it was
};

// Writes the article page into folder as <fileStem>.html unless a file of that name already
// exists. The page appears whole or not at all.
Result<SaveOutcome> SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                                const QString &title);

} // namespace quelmark
