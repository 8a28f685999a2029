#pragma once

#include "ArticleHeading.h"

#include <QString>

#include <optional>

namespace quelmark {

// The one record of a saved article. The worker makes it as it saves the page, the run records
// keep it (RunRecords in memory, RunRecordsFile on disk), the index page lists it (IndexRow
// writes its row, the link to the page made from the file stem: no markup is kept here) and the
// reader copies read it back from the index page (SavedArticles). Whether the article came from
// the private list and what its heading block says are known to the run that saved it; a record
// read back from the index page or the run records file (which hold neither) says not private
// and no heading, and the saved page itself still says both (ReadSavedPage).
struct blogLink {
    // The article's number in the run, from 1 in list order: the number its title and row carry.
    qint32 id = 0;
    QString title;                          // the numbered title: id, a blank, the article's own title
    QString webURL;                         // the article's address on the service
    QString fileStem;                       // its page's file name in the article folder, without ".html"
    bool privateList = false;               // read from the author's private list
    std::optional<ArticleHeading> heading;  // what its heading block says, when known

    // What names the article whatever base address saved it (see SavedArticleId): the "blog_<id>"
    // of its address, or the address itself when it is not an article page's.
    QString articleId() const;
    // Its own title as a reader sees it: the numbered title without the run's number, character
    // references decoded, runs of blanks one blank.
    QString ownTitle() const;
    // Its page's file name in the article folder, "<stem>.html".
    QString fileName() const;
};

// The record of an article saved as number id with the numbered title, from address webURL, its
// page named fileStem + ".html".
blogLink SavedArticleRecord(qint32 id, const QString &title, const QString &webURL, const QString &fileStem);

}  // namespace quelmark
