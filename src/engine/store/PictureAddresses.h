#pragma once

#include "Result.h"

#include <QHash>
#include <QString>

namespace quelmark {

// The address each picture file of a backup came from, kept in the blog's folder beside the
// picture folder (which stays the pictures alone, to be put on the web as it is), in
// <user folder>/.quelmark-pictures, one line a picture: "<file name>\t<address>\n". A picture's file name is
// a hash of its address (ImageFileStem), which cannot be turned back: the WordPress export needs
// the address itself. Lines are only ever added, each with one write, so that the workers of a
// run add theirs at once and a run killed mid-line leaves at most a last line cut short, which
// is passed over.
inline const QString pictureAddressesName = QStringLiteral(".quelmark-pictures");

// The file of the picture folder imageFolder's addresses.
QString PictureAddressesFile(const QString &imageFolder);

// Adds the line of one picture of the picture folder folder. An address holding a tab or a line break (no address a
// page names) is not kept.
Status RecordPictureAddress(const QString &folder, const QString &fileName, const QString &address);

// After a run: the lines once each (a name's last), in the order of the names, so that the
// same backup has the same file whatever order its workers saved their pictures in. Rewritten
// whole, and only when that changes it; one that cannot be is left as it was.
Status TidyPictureAddresses(const QString &folder);

// Every picture of folder whose address is kept: file name -> address (the last line of a name).
QHash<QString, QString> ReadPictureAddresses(const QString &folder);

}  // namespace quelmark
