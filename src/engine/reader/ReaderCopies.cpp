#include "ReaderCopies.h"

#include "Catalogue.h"
#include "EpubBook.h"
#include "LocalLinks.h"

namespace quelmark {

ReaderCopiesOutcome RefreshReaderCopies(const ReaderCopiesInput &input)
{
    ReaderCopiesOutcome outcome;
    QStringList &problems = outcome.problems;
    // Links first: the catalogue and the e-book read the saved pages as they end up.
    problems += RefreshLocalLinks(input);
    // The catalogue reads what the index page gained since it was made, not only this run's
    // rows: runs with the catalogue off, or whose refresh failed, are caught up with too.
    if (input.choices.catalogue) {
        if (const Status made = RefreshCatalogue(input.layout, input.catalogueDraft); !made)
            problems.append(QStringLiteral("文章目录（catalogue.html）没有更新：%1").arg(made.error()));
    }
    // What was not named is not needed: its files go now, not with the run's last worker.
    if (input.catalogueDraft)
        input.catalogueDraft->release();
    if (input.choices.epub) {
        const EpubRefresh book = RefreshEpub(input.layout, input.serviceHosts, input.baseAddress, input.listedNow);
        problems += book.problems;
        outcome.notes += book.notes;
    }
    return outcome;
}

}  // namespace quelmark
