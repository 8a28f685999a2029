#include "BackupContents.h"

#include "SavedArticles.h"

namespace quelmark {

QSet<QString> ArticlesInBackup(const BackupLayout &layout)
{
    QSet<QString> held;
    for (const SavedArticle &article : SavedArticles(layout))
        held.insert(article.webURL);
    return held;
}

}  // namespace quelmark
