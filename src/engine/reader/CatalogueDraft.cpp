#include "CatalogueDraft.h"

#include "Catalogue.h"
#include "CatalogueRecord.h"

#include <QDir>

#include <exception>
#include <utility>

namespace quelmark {
namespace {

// Lines of pages saved out of the run's order wait for the earlier ones up to this much; a run
// whose order is off by more (one article held up for long) drafts nothing more, and the refresh
// reads the rest of its pages as it does without a draft.
constexpr qint64 maxWaitingBytes = 64 << 20;
// Pages wait for the draft's threads up to this much; past it, the worker that saved a page makes
// its lines itself, so that the draft never holds up a connection, nor more than this.
constexpr qint64 maxQueuedBytes = 16 << 20;
// A page's lines take a small share of the time its fetch waits (docs/performance.md): a few
// threads keep up with a hundred connections, and the lines are made where few threads' memory is, not in every worker's.
constexpr int draftThreads = 3;

}  // namespace

CatalogueDraft::CatalogueDraft() = default;
CatalogueDraft::~CatalogueDraft() { release(); }

qint64 CatalogueDraft::peakBytes(qint64 pageBytes)
{
    // The page as text, its visible text twice (as cut, in small letters) and its line.
    return 8 * qMin(pageBytes, CatalogueRecord::pageBytes) + (64 << 10);
}

void CatalogueDraft::pageSaved(const BackupLayout &layout, const SavedArticle &article,
                               const QList<QByteArrayView> &page)
{
    // What the catalogue cannot draft it reads from disk after the run: no failure here fails
    // the article.
    try {
        {
            std::lock_guard hold(lock);
            if (gaveUp || finished)
                return;
            if (folder.isEmpty())
                folder = layout.userFolder() + QLatin1Char('/') + CatalogueFiles::folderName;
        }
        // The page as the catalogue reads it from disk: its first pageBytes.
        Page saved{
            article.id, article, PageIdentityOf(layout.articleFolder() + QLatin1Char('/') + article.fileName()), {}};
        for (QByteArrayView piece : page) {
            const qint64 room = CatalogueRecord::pageBytes - saved.bytes.size();
            if (room <= 0)
                break;
            saved.bytes.append(piece.first(qMin<qint64>(room, piece.size())));
        }
        {
            std::lock_guard hold(lock);
            if (gaveUp || finished)
                return;
            if (!stopping && pagesBytes + saved.bytes.size() <= maxQueuedBytes) {
                // A helper more while fewer serve than may (each ends when it finds no page
                // waiting); with no thread free, those there serve, or the caller.
                if (serving < draftThreads && helpers.start([this] { serve(); }))
                    ++serving;
                if (serving > 0) {
                    pagesBytes += saved.bytes.size();
                    pages.push_back(std::move(saved));
                    return;
                }
            }
        }
        make(std::move(saved));
    } catch (...) {
        std::lock_guard hold(lock);
        giveUp();
    }
}

void CatalogueDraft::notSaved(qint32 number)
{
    try {
        std::vector<std::unique_ptr<CatalogueDraftFiles>> full;
        {
            std::lock_guard hold(lock);
            if (gaveUp || finished || number < next)
                return;
            waiting.emplace(number, std::nullopt);
            advance(full);
        }
        closeFull(full);
    } catch (...) {
        std::lock_guard hold(lock);
        giveUp();
    }
}

void CatalogueDraft::make(Page &&page)
{
    std::optional<Made> made;
    if (page.identity) {
        const CatalogueRecord record = CatalogueRecordOf(page.article, std::exchange(page.bytes, {}));
        made = Made{std::move(page.article), *page.identity, CatalogueRowLine(record), CatalogueTextLine(record)};
    }
    std::vector<std::unique_ptr<CatalogueDraftFiles>> full;
    {
        std::lock_guard hold(lock);
        if (gaveUp || page.number < next)
            return;
        if (made)
            waitingBytes += made->row.size() + made->text.size();
        waiting.emplace(page.number, std::move(made));
        advance(full);
    }
    closeFull(full);
}

void CatalogueDraft::serve()
{
    for (;;) {
        Page page;
        {
            std::lock_guard hold(lock);
            if (pages.empty()) {
                --serving;
                return;
            }
            page = std::move(pages.front());
            pages.pop_front();
            pagesBytes -= page.bytes.size();
        }
        makeHere(std::move(page));
    }
}

void CatalogueDraft::makeHere(Page &&page)
{
    try {
        make(std::move(page));
    } catch (...) {
        std::lock_guard hold(lock);
        giveUp();
    }
}

void CatalogueDraft::stopThreads()
{
    {
        std::lock_guard hold(lock);
        stopping = true;
    }
    helpers.wait();
    // The pages left for a helper handed to a thread that had not taken it up yet are made here.
    for (;;) {
        Page page;
        {
            std::lock_guard hold(lock);
            serving = 0;
            if (pages.empty())
                return;
            page = std::move(pages.front());
            pages.pop_front();
            pagesBytes -= page.bytes.size();
        }
        makeHere(std::move(page));
    }
}

void CatalogueDraft::advance(std::vector<std::unique_ptr<CatalogueDraftFiles>> &full)
{
    while (!waiting.empty() && (finished || waiting.begin()->first == next)) {
        auto first = waiting.extract(waiting.begin());
        next = first.key() + 1;
        if (!first.mapped())
            continue;
        Made &made = *first.mapped();
        waitingBytes -= made.row.size() + made.text.size();
        if (!open) {
            QDir().mkpath(folder);
            open = std::make_unique<CatalogueDraftFiles>(folder);
        }
        open->add(made.article, made.page, made.row, made.text);
        if (open->count() == CatalogueFiles::fileRecords)
            full.push_back(std::exchange(open, nullptr));
    }
    if (waitingBytes > maxWaitingBytes)
        giveUp();
}

void CatalogueDraft::closeFull(std::vector<std::unique_ptr<CatalogueDraftFiles>> &full)
{
    // Off the lock: making a pair durable takes a while, and the other pages go on meanwhile.
    for (std::unique_ptr<CatalogueDraftFiles> &pair : full) {
        if (!pair->close())
            continue;
        std::lock_guard hold(lock);
        if (!gaveUp)
            drafts.push_back(std::move(pair));
    }
}

void CatalogueDraft::giveUp()
{
    gaveUp = true;
    pages.clear();
    pagesBytes = 0;
    waiting.clear();
    waitingBytes = 0;
    open.reset();
}

const DraftedFiles *CatalogueDraft::filesFor(const BackupLayout &layout, const QList<SavedArticle> &articles)
{
    if (!finished) {
        stopThreads();
        std::vector<std::unique_ptr<CatalogueDraftFiles>> full;
        {
            // Every worker is done: a number still missing was not saved.
            std::lock_guard hold(lock);
            finished = true;
            if (!gaveUp) {
                advance(full);
                if (open)
                    full.push_back(std::exchange(open, nullptr));
            }
        }
        closeFull(full);
    }
    const QByteArray key = CatalogueDraftFiles::keyOf(articles);
    std::lock_guard hold(lock);
    for (const std::unique_ptr<CatalogueDraftFiles> &pair : drafts) {
        if (pair->holds(layout, articles, key))
            return &pair->files();
    }
    return nullptr;
}

void CatalogueDraft::release()
{
    stopThreads();
    std::lock_guard hold(lock);
    finished = true;
    giveUp();
    drafts.clear();
}

}  // namespace quelmark
