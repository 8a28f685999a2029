#pragma once

#include "BackupLayout.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace quelmark {

// What the e-book was made from and what it is, kept beside it (<user folder>/.<name>.epub.record)
// when it is written: a later run takes the book for up to date only when the book is still
// those bytes (its size, and its hash unless the file's change time and inode are the ones it
// had, which a write or a time put back by hand changes) and the sources are still those.
struct BookRecord {
    qint64 bytes = -1;
    QString sha1;            // of the book's bytes, hex
    qint64 changeTime = -1;  // the book's change time (ns since the epoch) when recorded
    quint64 inode = 0;
    QString sources;        // SourcesDigest of what it was made from, hex
    bool complete = false;  // every article of the backup is a chapter of it
};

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
