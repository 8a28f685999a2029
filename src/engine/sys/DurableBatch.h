#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace quelmark {

// A file to be replaced whole, and its new bytes.
struct FileReplacement {
    QString path;
    QByteArray bytes;
};

// A file that could not be replaced, and why: in the log's words, the system's in brackets.
struct ReplacementFailure {
    QString path;
    QString reason;
};

// A file is replaced only where a plain file or nothing stands: a link in its place is neither
// followed nor replaced, but fails with symbolicLinkReason (PlainFile.h), a folder or a pipe
// with notPlainReason.

// Replaces each file with its bytes, whole or not at all: each file's bytes go into a hidden
// temporary file beside it and reach the disk (several files at once, so that the file system
// commits their waits together: a few thousand small files cost a few waits, not one each), and
// only then does each take its name, over the old file if there is one. A file whose
// replacement fails keeps its old bytes (or stays missing), and no temporary file is left
// behind. A file given more than once gets the bytes given last. Gives the files that failed.
QList<ReplacementFailure> ReplaceFilesWhole(const QList<FileReplacement> &files);

// Replaces the one file at path with bytes, whole or not at all: a temporary "<name>.XXXXXX"
// beside it, made durable and renamed over the file, which keeps its permissions. Fails with
// what could not be done and the system's words in brackets ("无法写入文件（No space left on
// device）"), or "<path>（它是符号链接）" where a link stands.
Status ReplaceFileWhole(const QString &path, QByteArrayView bytes);

// Removes the part files that ReplaceFilesWhole leaves in folder when its process is killed.
// Only for a folder that no other process writes into now (its owner holds a lock).
void RemoveLeftoverParts(const QString &folder);

}  // namespace quelmark
