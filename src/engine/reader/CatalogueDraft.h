#pragma once

#include "BackupLayout.h"
#include "SavedArticles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quelmark {

// A saved page as the catalogue took it in; a page written again since differs in one of these.
struct PageIdentity {
    qint64 device = -1, inode = -1, size = -1, changedNs = -1;
    bool operator==(const PageIdentity &) const = default;
};

// A data file written while the run went on, with no name yet: its descriptor, its size (head,
// lines and foot) and the sha1 of its bytes, hex.
struct DraftedFile {
    int fd = -1;
    qint64 bytes = 0;
    QString sha1;
};

// The two data files of the records of one stretch of articles.
struct DraftedPart {
    qint64 count = 0;
    DraftedFile rows, texts;
};

// The catalogue's data made while a run saves its pages, from the bytes each page was written
// with, so that the refresh after the run reads none of them again: the lines of each page (as
// CatalogueRowLine and CatalogueTextLine give them), written in the run's order into data files
// of CatalogueFiles::partRecords records, each made durable as it fills. They get names only when
// the refresh finds that they hold exactly what it would make (see partFor); the rest go with
// the draft, and a killed run leaves none behind. Every call may come from any thread.
class CatalogueDraft {
public:
    CatalogueDraft();
    CatalogueDraft(const CatalogueDraft &) = delete;
    CatalogueDraft &operator=(const CatalogueDraft &) = delete;
    ~CatalogueDraft();

    // What taking in a page of pageBytes holds at its peak, beside the page.
    static qint64 peakBytes(qint64 pageBytes);

    // Takes in the page of the run's article number (from 1, in the walk's order), just saved in
    // layout's article folder as article.fileName with exactly the bytes of page, article as its
    // index row will read. Its cost (the page cut for its lines) is the caller's.
    void pageSaved(const BackupLayout &layout, qint32 number, const SavedArticle &article,
                   const QList<QByteArrayView> &page);
    // The run's article number will not be saved.
    void notSaved(qint32 number);

    // Once every article of the run is taken in or not saved: the data files drafted for exactly
    // articles, in their order, each page still the one taken in; null when there are none.
    const DraftedPart *partFor(const BackupLayout &layout, const QList<SavedArticle> &articles);

    // Lets go of every draft (those not named go with it).
    void release();

private:
    // One article's lines, and what they were made from.
    struct Made {
        SavedArticle article;
        PageIdentity page;
        QByteArray row, text;
    };
    struct Part;
    void advance(std::vector<int> &toSync);
    void write(Made &made, std::vector<int> &toSync);
    void closeOpen(std::vector<int> &toSync);
    void giveUp();

    std::mutex lock;
    std::atomic<bool> gaveUp{false};  // the run's order could not be kept: nothing more is drafted
    bool finished = false;
    QString folder;
    std::map<qint32, std::optional<Made>> waiting;  // taken in, an earlier number not yet
    qint64 waitingBytes = 0;
    qint32 next = 1;  // the first number not yet written or passed over
    std::unique_ptr<Part> open;
    std::vector<std::unique_ptr<Part>> parts;
};

}  // namespace quelmark
