#pragma once

#include "BackupLayout.h"
#include "ChapterMarkup.h"
#include "EpubPackage.h"
#include "SavedArticles.h"
#include "ServiceHosts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace quelmark {

// What the chapters of one book may lead to: the chapter of each article the backup holds (by
// its address on the service, or by its saved page's file name), and the pictures of the picture
// folder a book can hold. Safe to ask from several threads at once.
class BookSources {
public:
    // baseAddress is the blog's base address as the run knows it (ChapterTargets::baseAddress).
    BookSources(const BackupLayout &layout, const ServiceHosts &serviceHosts, const QString &baseAddress,
                const QList<SavedArticle> &saved);

    // The chapter (c<n>.xhtml, beside the asking one) an article link leads to; empty for none.
    QString chapterOf(const QString &href) const;
    // The picture an img src names, when it is on disk as JPEG, PNG or GIF with its header whole;
    // none otherwise (the chapter then shows the picture's text).
    std::optional<BookPicture> pictureOf(const QString &src);

    // The targets for one chapter: the pictures it shows are added to used.
    ChapterTargets targetsFor(QList<BookPicture> &used);

private:
    BackupLayout layout;
    ServiceHosts hosts;
    QString baseAddress;
    QHash<QString, int> byId, byFile;
    std::mutex mutex;
    QHash<QString, QByteArray> pictures;  // file name in the picture folder -> media type, empty for none
};

}  // namespace quelmark
