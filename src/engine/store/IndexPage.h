#pragma once

#include "Result.h"
#include "blogLink.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QLocale>
#include <QString>

#include <functional>

namespace quelmark {

// The backup date and time as the index head shows it: the locale's short date, one blank and
// its long time (without a time zone); the time is left out when it is exactly 00:00:00.
QString BackupStamp(const QDateTime &when, const QLocale &locale);

// The head of one index block, up to and including "<table>\r\n".
QString IndexHead(const QString &userName, const QString &stamp);

// One table row per article, in the order given.
QString IndexRows(const QList<blogLink> &links);

// The foot of an index block, with no line break after it.
QString IndexFoot();

// The user's index page, opened for appending: every run adds one whole document at its end.
// Each write reaches the file at once, so what was written survives whatever happens next.
class IndexPage {
public:
    // Opens (or creates) the file.
    Status open(const QString &path);
    // Appends text as UTF-8.
    Status append(const QString &text);

private:
    QFile file;
};

}  // namespace quelmark
