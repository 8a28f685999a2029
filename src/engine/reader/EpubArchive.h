#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <memory>

namespace quelmark {

// A zip archive written front to back as entries come: each entry's bytes go to the file as they
// are given, so what it holds in memory is only the directory of the entries (a few dozen bytes
// each), whatever their size. Every entry carries the same time stamp, so that the same
// contents give the same bytes.
class EpubArchive {
public:
    // Creates the archive at path (replacing a file there); every entry is stamped with time.
    Status open(const QString &path, const QDateTime &time);
    // Starts an entry: stored as it is (the mimetype entry must be) or compressed.
    Status begin(const QString &name, bool compressed);
    Status write(QByteArrayView bytes);
    Status end();
    // An entry of bytes, compressed.
    Status add(const QString &name, QByteArrayView bytes);
    // An entry with the bytes of the file at path, read piece by piece.
    Status addFile(const QString &name, const QString &path);
    // Writes the directory and closes the file; the archive is whole only after this.
    Status close();

private:
    // An archive left open is one whose build failed: its file is incomplete and is removed by
    // whoever made it; it is closed all the same, so that no handle stays.
    struct ZipCloser {
        void operator()(void *zip) const;
    };
    std::unique_ptr<void, ZipCloser> zip;
    bool inEntry = false;
    unsigned long dosTime = 0;
    QString path;
};

}  // namespace quelmark
