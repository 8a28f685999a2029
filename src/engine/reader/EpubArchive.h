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
    Status Open(const QString &path, const QDateTime &time);
    // Starts an entry: stored as it is (the mimetype entry must be) or compressed.
    Status Begin(const QString &name, bool compressed);
    Status Write(QByteArrayView bytes);
    Status End();
    // An entry of bytes, compressed.
    Status Add(const QString &name, QByteArrayView bytes);
    // An entry with the bytes of the file at path, read piece by piece.
    Status AddFile(const QString &name, const QString &path);
    // Writes the directory and closes the file; the archive is whole only after this.
    Status Close();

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
