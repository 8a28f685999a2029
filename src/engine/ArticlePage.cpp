/*
 * Builds the page of one article and stores it without overwriting a different page of the same
 * name. SaveArticle renders the page once with ArticlePage, then tries numbered file names in turn
 * until one is free or already holds the same bytes. The stem it returns is the name to link to,
 * which may differ from the one passed in.
 */
#include "ArticlePage.h"

#include "BackupLayout.h"
#include "ArticleName.h"
#include "DurableFile.h"

#include <QFile>

namespace quelmark {

QByteArray ArticlePage(const QString &content, const QString &title)
{
    QString page;
    page.reserve(content.size() + title.size() + 320);
    page += QStringLiteral(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\r\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\r\n"
        "<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n"
        "<title>");
    page += title;
    page += QStringLiteral("</title>\r\n</head>\r\n<body>\r\n");
    page += content;
    page += QStringLiteral("\r\n</body>\r\n</html>");
    return page.toUtf8();
}

namespace {

// Comparing sizes first spares reading a file that cannot match.
bool holdsExactly(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Far more articles of one title than any blog has; past it something else is wrong.
constexpr int maxNamesPerTitle = 10'000;

} // namespace

Result<SavedPage> SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                              const QString &title)
{
    const QByteArray page = ArticlePage(content, title);
    for (int n = 1; n <= maxNamesPerTitle; ++n) {
        const QString stem = NumberedFileStem(fileStem, n);
        const QString path = folder + QLatin1Char('/') + stem + BackupLayout::pageSuffix;
        const Result<CreateOutcome> created = CreateFileOnce(path, page);
        if (!created)
            return Failure{created.error()};
        if (*created == CreateOutcome::Created)
            return SavedPage{SaveOutcome::Written, stem};
        // An identical page means the article was saved before, so repeating a save adds no second
        // copy. Different bytes belong to another page, and the next number is tried.
        if (holdsExactly(path, page))
            return SavedPage{SaveOutcome::AlreadyThere, stem};
    }
    return Failure{QStringLiteral("%1 个同名文件都已存在").arg(maxNamesPerTitle)};
}

} // namespace quelmark
