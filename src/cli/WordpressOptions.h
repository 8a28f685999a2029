#pragma once

#include "BackupLayout.h"
#include "Result.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>

namespace quelmark::cli {

// --wordpress-pictures URL: where the user has put the backup's images/ folder on the web, for
// the WordPress export (its attachments and its posts' <img> then name URL/<file>). Remembered
// for the blog in config.ini; an empty URL ("--wordpress-pictures=") forgets it, and the export
// names each picture's own address again.
class WordpressOptions {
public:
    WordpressOptions();

    QList<QCommandLineOption> options() const { return {pictures}; }

    // After parsing: why the address given cannot be taken (a usage error), or empty.
    QString usageError(const QCommandLineParser &parser) const;

    // Remembers the address given for the blog; nothing when none was given.
    Status remember(const QCommandLineParser &parser, const BackupLayout &layout) const;

private:
    QCommandLineOption pictures;
};

}  // namespace quelmark::cli
