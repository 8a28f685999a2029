/*
 * Starts with an empty set and returns what ScanSavedArticles puts in it.
 */
#include "BackupContents.h"

#include "SavedArticles.h"

namespace quelmark {

QSet<QString> ArticlesInBackup(const BackupLayout &layout)
{
    QSet<QString> held;
    ScanSavedArticles(layout, held);
    return held;
}

}  // namespace quelmark
