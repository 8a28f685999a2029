#pragma once

#include "EpubRecord.h"
#include "Result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace quelmark {

// A file a reader copy is written to (the e-book, the WordPress export), with its record beside
// it and the words its failures are said in.
struct CopyFile {
    QString path;
    QString recordPath;  // the record (BookRecord) of what the file was made from and is
    QString noun;        // what the file is, in the log's words: "电子书", "文件"
    // The line a failure is said in: %1 the file that failed (the copy's or its record), %2 why.
    QString failedLine;
};

// The copy's file as its record says it should be.
struct CopyState {
    std::optional<BookRecord> record;
    bool there = false;        // the file is there
    bool sameSources = false;  // the record's sources are what the copy is made from now
    bool asRecorded = false;   // the file is the one its record names
    // Nothing to make: the file is what its record names, made whole from what is there now.
    bool upToDate() const { return sameSources && asRecorded && record->complete; }
};

// The copy's file and its record against the sources now (SameSources, BookIsRecorded).
CopyState CopyStateNow(const CopyFile &copy, const CopySources &now, const BackupIndex &index);

// The record of a copy found up to date, brought up to what it found: the file's change time
// and inode when its bytes were found by their hash (a copy of the backup gives it others), and
// the index page's mark when the empty blocks of runs with nothing new add up, so that the next
// run reads neither again. A record not written is only a file read again next time.
void KeepRecordCurrent(const CopyFile &copy, const BookRecord &record, const CopySources &now);

// Writes the copy's file whole or not at all, then its record. What a write cut off before
// (the machine went down) left beside the file goes first: its hidden ".<name>.<pid>.tmp". write
// puts the new bytes into this process's temporary file of that form (a throw of no memory is a
// failure too) and says in made what they were made from; the temporary file is flushed to the
// disk, hashed, and renamed over the file, and the folder is flushed. Only then is made, with
// what the file now is (its size, SHA-1, change time and inode), written as the record: a file
// without it, or with an old one, is made again next time. Fails with the line that says why: the file's, when it could not be written
// (the old file then stays as it was, and no temporary file is left), or the record's, when only
// that could not be written.
using CopyWriter = std::function<Status(const QString &temp, BookRecord &made)>;
Status WriteCopyFile(const CopyFile &copy, const CopyWriter &write);

// What a refresh of a copy says: ok when its file was written with every article; else a line for
// each article left out (leftOut), then the write's failure, one a line.
Status CopyRefreshed(const QStringList &leftOut, const Status &written);

}  // namespace quelmark
