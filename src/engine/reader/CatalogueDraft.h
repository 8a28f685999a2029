#pragma once

#include "BackupLayout.h"
#include "CatalogueDraftFiles.h"
#include "SavedArticles.h"
#include "WorkGroup.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quelmark {

// The catalogue's data made while a run saves its pages, from the bytes each page was written
// with, so that the refresh after the run reads none of them again: the lines of each page (as
// CatalogueRowLine and CatalogueTextLine give them), made on a few threads of the draft's own
// and written in the run's order into data files of CatalogueFiles::fileRecords records, each
// made durable as it fills. They get names only when the refresh finds that they hold exactly
// what it would make (see filesFor); the rest go with the draft, and a killed run leaves none
// behind. Every call may come from any thread.
class CatalogueDraft {
public:
    CatalogueDraft();
    CatalogueDraft(const CatalogueDraft &) = delete;
    CatalogueDraft &operator=(const CatalogueDraft &) = delete;
    ~CatalogueDraft();

    // What taking in a page of pageBytes may hold on the caller's thread, beside the page.
    static qint64 peakBytes(qint64 pageBytes);

    // Takes in the page of the run's article article.id (from 1, in the walk's order), just saved
    // in layout's article folder as article.fileName with exactly the bytes of page, article as
    // its index row will read. Copies what it needs of page and returns; when the draft's threads are
    // too far behind, makes the lines on the caller's thread.
    void pageSaved(const BackupLayout &layout, const SavedArticle &article, const QList<QByteArrayView> &page);
    // The run's article number will not be saved.
    void notSaved(qint32 number);

    // Once every article of the run is taken in or not saved (this waits for the lines still
    // being made): the data files drafted for exactly articles, in their order, each page still
    // the one taken in; null when there are none.
    const DraftedFiles *filesFor(const BackupLayout &layout, const QList<SavedArticle> &articles);

    // Lets go of every draft (those not named go with it).
    void release();

private:
    // A page waiting for its lines.
    struct Page {
        qint32 number = 0;
        SavedArticle article;
        std::optional<PageIdentity> identity;
        QByteArray bytes;
    };
    // One article's lines, and what they were made from.
    struct Made {
        SavedArticle article;
        PageIdentity page;
        QByteArray row, text;
    };
    void make(Page &&page);
    void serve();
    void stopThreads();
    void makeHere(Page &&page);
    void advance(std::vector<std::unique_ptr<CatalogueDraftFiles>> &full);
    void closeFull(std::vector<std::unique_ptr<CatalogueDraftFiles>> &full);
    void giveUp();

    std::mutex lock;
    std::deque<Page> pages;  // for the draft's threads
    qint64 pagesBytes = 0;
    WorkGroup helpers;
    int serving = 0;  // helpers started and not ended
    bool stopping = false;
    bool gaveUp = false;  // the run's order could not be kept: nothing more is drafted
    bool finished = false;
    QString folder;
    std::map<qint32, std::optional<Made>> waiting;  // made, an earlier number not yet
    qint64 waitingBytes = 0;
    qint32 next = 1;  // the first number not yet written or passed over
    std::unique_ptr<CatalogueDraftFiles> open;
    std::vector<std::unique_ptr<CatalogueDraftFiles>> drafts;
};

}  // namespace quelmark
