#include "ArticlePage.h"

#include "BackupLayout.h"
#include "DurableFile.h"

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

Result<SaveOutcome> SaveArticle(const QString &folder, const QString &fileStem, const QString &content,
                                const QString &title)
{
    const QString path = folder + QLatin1Char('/') + fileStem + BackupLayout::pageSuffix;
    const Result<CreateOutcome> created = CreateFileOnce(path, ArticlePage(content, title));
    if (!created)
        return Failure{created.error()};
    return *created == CreateOutcome::Created ? SaveOutcome::Written : SaveOutcome::AlreadyThere;
}

} // namespace quelmark
