#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quelmark {

// A file to be replaced whole, and its new bytes.
struct FileReplacement {
    QString path;
    QByteArray bytes;
};

// A file that could not be replaced, and why.
struct ReplacementFailure {
    QString path;
    QString reason;
};

// Replaces each file (all on one file system) with its bytes, whole or not at all: each file's bytes go into a hidden
// temporary file beside it, all of them reach the disk with one sync of the file system (not one
// per file: a few thousand small files cost one wait), and then each takes its name, over the
// old file if there is one. A file whose replacement fails keeps its old bytes (or stays
// missing), and no temporary file is left behind. Gives the files that failed.
QList<ReplacementFailure> ReplaceFilesWhole(const QList<FileReplacement> &files);

}  // namespace quelmark
