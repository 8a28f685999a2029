#pragma once

#include "IndexCursor.h"

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <optional>

namespace quelmark {

// One data file of the catalogue: a script that hands its records to the page, in index order.
struct CatalogueDataFile {
    QString file;      // its name in the catalogue's folder, "data-<n>.js"
    qint64 count = 0;  // records
    qint64 bytes = 0;  // the file's size
    QString sha1;      // of its bytes, hex
    // Its change time (the inode's, which a write or a time put back by hand changes) when found
    // whole (ms since the epoch); -1 when not known.
    qint64 time = -1;
};

// What the catalogue's data covers, kept in the catalogue's folder as "parts.js": the page loads
// it to learn its data files, the next run reads it to learn where the index page stood when
// the data was made (its mark, see BackupIndex), so that it reads only the rows appended since.
struct CatalogueManifest {
    IndexMark index;   // the rows of the index page the data covers
    int nextFile = 1;  // the number the next data file gets
    // The article folder's change time (ms since the epoch) when the pages the rows link were
    // last found on disk; -1 when never. A page deleted since changes it.
    qint64 pagesTime = -1;
    QList<CatalogueDataFile> rowFiles;   // the rows, in index order ("parts" in the file)
    QList<CatalogueDataFile> textFiles;  // the texts of the same records, in the same order ("texts")
    // The pages whose records were made while they could not be read (their rows hold what the
    // index knows, no text), and those of rows left out as their page was not on disk: looked at
    // again by every refresh, the data made again once one reads.
    QStringList unread;
};

// A data file's change time as CatalogueDataFile keeps it.
qint64 DataFileTime(const QFileInfo &file);

// The manifest's file, as the page loads it.
QByteArray CatalogueManifestBytes(const CatalogueManifest &manifest);

// The manifest in bytes. It carries the hash of its own fields, so that one edited by hand (a
// valid manifest naming no data, say) is not taken for the catalogue's. None when the bytes are
// not a manifest of this version's form (or of the one before it, whose mark of the index page
// was of its last bytes), or not what their hash says; otherForm tells the first (a catalogue of
// another version, made again without a word) from the second.
std::optional<CatalogueManifest> ParseCatalogueManifest(const QByteArray &bytes, bool *otherForm = nullptr);

// The two kinds of data file: the first word of their names, and the head and foot around their
// lines (see CatalogueRowLine, CatalogueTextLine).
enum class DataKind { Rows, Texts };
QString DataFilePrefix(DataKind kind);
QByteArray DataFileHead(DataKind kind);
QByteArray DataFileFoot();

}  // namespace quelmark
