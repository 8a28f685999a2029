#include "SavedPage.h"

#include "ArticleName.h"
#include "BackupLayout.h"
#include "CreateFileOnce.h"
#include "PlainFile.h"

#include <QFile>
#include <QFileInfo>

namespace quelmark {
namespace {

bool holdsExactly(const QString &path, const PageBytes &page)
{
    PlainFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() != page.size())
        return false;
    for (QByteArrayView piece : page.pieces) {
        if (file.read(piece.size()) != piece)
            return false;
    }
    return true;
}

// Far more articles of one title than any blog has; past it something else is wrong.
constexpr int maxNamesPerTitle = 10'000;

}  // namespace

Result<QString> SaveArticle(const QString &folder, const QString &fileStem, const PageBytes &page,
                            const std::function<Status(const QString &)> &beforeNaming)
{
    for (int n = 1; n <= maxNamesPerTitle; ++n) {
        const QString stem = NumberedFileStem(fileStem, n);
        const QString path = folder + QLatin1Char('/') + stem + BackupLayout::pageSuffix;
        // Another worker can still take the name after this check; beforeNaming may then be told a
        // second stem for the same article.
        if (beforeNaming && !QFileInfo::exists(path)) {
            if (const Status told = beforeNaming(stem); !told)
                return Failure{told.error()};
        }
        const Result<CreateOutcome> created = CreateFileOnce(path, page.pieces);
        if (!created)
            return Failure{created.error()};
        if (*created == CreateOutcome::Created || holdsExactly(path, page))
            return stem;
    }
    return Failure{QStringLiteral("%1 个同名文件都已存在").arg(maxNamesPerTitle)};
}

}  // namespace quelmark
