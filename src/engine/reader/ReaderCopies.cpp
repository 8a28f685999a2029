#include "ReaderCopies.h"

#include "EpubBook.h"

namespace quelmark {

QStringList RefreshReaderCopies(const ReaderCopiesInput &input)
{
    QStringList problems;
    // Links first: the catalogue and the e-book read the saved pages as they end up.
    if (input.choices.epub)
        problems += RefreshEpub(input.layout, input.serviceHosts, !input.listedNow.isEmpty());
    return problems;
}

}  // namespace quelmark
