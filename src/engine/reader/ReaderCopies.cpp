#include "ReaderCopies.h"

#include "Catalogue.h"
#include "EpubBook.h"
#include "LocalLinks.h"
#include "PictureAddresses.h"
#include "WordpressExport.h"

#include <exception>

namespace quelmark {
namespace {

// One copy brought up to date, its lines added to outcome's: what make says, or, when it throws
// (no memory left), why it could not be made, with the words before the reason.
template <typename Make>
void refreshOne(ReaderCopiesOutcome &outcome, const QString &failedWords, Make make)
{
    try {
        make();
    } catch (const std::exception &e) {
        outcome.problems.append(failedWords + ThrownReason(e));
    }
}

}  // namespace

ReaderCopiesOutcome RefreshReaderCopies(const ReaderCopiesInput &input)
{
    ReaderCopiesOutcome outcome;
    QStringList &problems = outcome.problems;
    // The pictures' addresses in order, whatever order the run's workers saved them in (a file
    // left as it was is only not in order).
    static_cast<void>(TidyPictureAddresses(input.layout.imageFolder()));
    // The index page read once for every copy (on first use: with every copy off, not at all).
    const BackupIndex index(input.layout);
    // Made from a page that cannot be read (a folder or a link in its place), a copy would be
    // emptied of the backup's articles: none is touched. The run has said why it failed.
    const bool fromIndex = input.choices.catalogue || input.choices.epub || input.choices.wordpress;
    if (fromIndex && index.unreadable()) {
        if (input.catalogueDraft)
            input.catalogueDraft->release();
        return outcome;
    }
    // Links first: the catalogue and the e-book read the saved pages as they end up.
    refreshOne(outcome, QStringLiteral("文章之间的链接没有更新："), [&] {
        if (const Status linked = RefreshLocalLinks(input, index); !linked)
            problems.append(linked.error());
    });
    // The catalogue reads what the index page gained since it was made, not only this run's
    // rows: runs with the catalogue off, or whose refresh failed, are caught up with too.
    const QString catalogueWords = QStringLiteral("文章目录（catalogue.html）没有更新：");
    if (input.choices.catalogue) {
        refreshOne(outcome, catalogueWords, [&] {
            if (const Status made = RefreshCatalogue(index, input.catalogueDraft, &outcome.notes); !made)
                problems.append(catalogueWords + made.error());
        });
    }
    // What was not named is not needed: its files go now, not with the run's last worker.
    if (input.catalogueDraft)
        input.catalogueDraft->release();
    if (input.choices.epub) {
        refreshOne(outcome, QStringLiteral("电子书没有写成：%1，").arg(EpubFile(input.layout)), [&] {
            const Status book
                = RefreshEpub(index, input.serviceHosts, input.baseAddress, input.listedNow, &outcome.notes);
            if (!book)
                problems.append(book.error());
        });
    }
    if (input.choices.wordpress) {
        refreshOne(outcome, QStringLiteral("WordPress 导出文件没有写成：%1，").arg(WordpressFile(input.layout)), [&] {
            if (const Status exported = RefreshWordpress(index, input.baseAddress, &outcome.notes); !exported)
                problems.append(exported.error());
        });
    }
    return outcome;
}

}  // namespace quelmark
