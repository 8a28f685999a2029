#include "ReaderCopies.h"

#include "Catalogue.h"
#include "EpubBook.h"
#include "LocalLinks.h"

#include <exception>

namespace quelmark {
namespace {

// One copy's result, in the log's lines: what it left out, or why it was not made. A throw is
// such a failure, said with the words before the reason.
template <typename Make>
void refreshOne(ReaderCopiesMade &made, const QString &failedWords, Make make)
{
    const auto lines = [&]() -> Result<QStringList> {
        try {
            return make();
        } catch (const std::exception &e) {
            return Failure{failedWords + ThrownReason(e)};
        }
    }();
    if (!lines)
        made.lines.append(lines.error());
    else
        made.lines += *lines;
    if (!lines || !lines->isEmpty())
        ++made.copiesFailed;
}

}  // namespace

ReaderCopiesMade RefreshReaderCopies(const ReaderCopiesInput &input)
{
    ReaderCopiesMade made;
    // Links first: the catalogue and the e-book read the saved pages as they end up.
    refreshOne(made, QStringLiteral("文章之间的链接没有更新："), [&]() -> Result<QStringList> {
        if (const Status linked = RefreshLocalLinks(input); !linked)
            return Failure{linked.error()};
        return QStringList();
    });
    // The catalogue reads what the index page gained since it was made, not only this run's
    // rows: runs with the catalogue off, or whose refresh failed, are caught up with too.
    const QString catalogueWords = QStringLiteral("文章目录（catalogue.html）没有更新：");
    if (input.choices.catalogue) {
        refreshOne(made, catalogueWords, [&]() -> Result<QStringList> {
            if (const Status s = RefreshCatalogue(input.layout, input.catalogueDraft); !s)
                return Failure{catalogueWords + s.error()};
            return QStringList();
        });
    }
    // What was not named is not needed: its files go now, not with the run's last worker.
    if (input.catalogueDraft)
        input.catalogueDraft->release();
    if (input.choices.epub) {
        const QString bookWords = QStringLiteral("电子书没有写成：%1，").arg(EpubFile(input.layout));
        refreshOne(made, bookWords, [&]() -> Result<QStringList> {
            const Result<EpubWritten> book = RefreshEpub(input.layout, input.serviceHosts, input.listedNow);
            if (!book)
                return Failure{book.error()};
            return book->leftOut;
        });
    }
    return made;
}

}  // namespace quelmark
