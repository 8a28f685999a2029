#pragma once

#include "Result.h"
#include "blogLink.h"

#include <QDateTime>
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

// The user's index page, opened for appending: every run adds one whole block (a head, the
// run's rows, a foot) at its end, made durable once, whole, or nothing at all.
class IndexPage {
public:
    IndexPage() = default;
    ~IndexPage();
    IndexPage(const IndexPage &) = delete;
    IndexPage &operator=(const IndexPage &) = delete;

    // Opens (or creates) the file. Every failure of this page says which file it is, in a line
    // for the log with the system's words in brackets ("无法写入索引页 …（No space left on device）").
    Status open(const QString &path);

    // Closes a block the file ends in that was cut short (by a power cut, or by a full disk
    // under an earlier version, which wrote a block piece by piece): its whole rows stay, a torn
    // row is cut and the foot added; a block without a whole head is cut, since it lists
    // nothing. A file that ends in a whole block, or in anything else, is left as it is. On
    // failure the file is as it was.
    Status closeTornBlock();

    // Appends one whole block as UTF-8, whole or not at all: when any byte of it cannot be
    // written or made durable, the file is cut back to the length it had.
    Status appendBlock(const QString &block);
    // The same for the block's UTF-8 bytes.
    Status appendBlock(const QByteArray &bytes);
    // The same for a block given a piece at a time: nextPiece is called until it returns no
    // bytes, each piece written before the next is asked for, the whole made durable once.
    Status appendBlock(const std::function<QByteArray()> &nextPiece);

private:
    // Writes bytes at offset in place of what the file holds from there on, whole and durable,
    // or puts back the file's old bytes from offset (oldTail) and its old length.
    Status replaceTail(qint64 offset, const QByteArray &bytes, const QByteArray &oldTail, qint64 oldSize);

    int fd = -1;
    QString path;
};

}  // namespace quelmark
