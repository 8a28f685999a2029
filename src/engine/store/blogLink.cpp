#include "blogLink.h"

#include "BackupLayout.h"
#include "SavedArticleId.h"
#include "SavedPageRead.h"

namespace quelmark {

QString blogLink::articleId() const { return SavedArticleId(webURL); }

QString blogLink::ownTitle() const { return OwnTitle(title); }

QString blogLink::fileName() const { return fileStem + BackupLayout::pageSuffix; }

blogLink SavedArticleRecord(qint32 id, const QString &title, const QString &webURL, const QString &fileStem)
{
    blogLink link;
    link.id = id;
    link.title = title;
    link.webURL = webURL;
    link.fileStem = fileStem;
    return link;
}

}  // namespace quelmark
