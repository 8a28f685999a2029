#pragma once

#include "BackupLayout.h"
#include "IndexCursor.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quelmark {

// What a reader copy (the e-book, the WordPress export) is made from: the index page's rows up to
// its mark (see BackupIndex), the article folder's and the picture folder's change times (which
// a page or a picture added, removed or renamed changes), and the rest hashed by the copy (how it
// is made, the blog's address).
struct CopySources {
    QString digest;  // hex
    IndexMark index;
    qint64 pagesTime = -1;   // ns since the epoch; -1 for no folder
    qint64 imagesTime = -1;  // the same
};

// What the copy was made from and what it is, kept beside it (<user folder>/.<name>.epub.record
// for the e-book) when it is written: a later run takes the copy for up to date only when the
// file is still those bytes (its size, and its hash unless the file's change time and inode are
// the ones it had, which a write or a time put back by hand changes) and its sources are still
// those: no article listed since the mark, the folders unchanged, the same digest.
struct BookRecord {
    qint64 bytes = -1;
    QString sha1;            // of the file's bytes, hex
    qint64 changeTime = -1;  // the file's change time (ns since the epoch) when recorded
    quint64 inode = 0;
    CopySources sources;
    bool complete = false;  // every article of the backup is in it
};

// The sources of a copy as they are now: digest, the end of index and the folders' times.
CopySources CopySourcesNow(const BackupIndex &index, const QString &digest);

// Whether a copy made from made is made from what now holds: the same digest and folders, and
// the rows index gained since made's mark list no article.
bool SameSources(const CopySources &made, const CopySources &now, const BackupIndex &index);

QString BookRecordFile(const BackupLayout &layout);

QByteArray BookRecordBytes(const BookRecord &record);
// None when bytes are not a record of this form.
std::optional<BookRecord> ParseBookRecord(const QByteArray &bytes);
// The record in the file at path; none when it is not there, is no plain file or no record.
std::optional<BookRecord> ReadBookRecord(const QString &path);

// A file as the record sees it: size, change time, inode; none when it is not a regular file.
struct FileState {
    qint64 bytes = -1;
    qint64 changeTime = -1;
    qint64 modifyTime = -1;  // ns since the epoch
    quint64 inode = 0;
};
std::optional<FileState> StateOf(const QString &path);

// The sha1 of a file's bytes, hex; empty when it cannot be read whole.
QString FileSha1(const QString &path);

// Whether the book at path is the file record names: its size, then its change time and inode,
// or else its bytes.
bool BookIsRecorded(const QString &path, const BookRecord &record);

}  // namespace quelmark
