#pragma once

#include "BackupLayout.h"
#include "Result.h"

#include <QString>

namespace quelmark {

// Where the user has put the backup's images/ folder on the web for the blog's WordPress export,
// kept in the blog's config.ini section ("wordpressPictures=<address>"), so that the window's
// runs write the export the command line asked for. Empty: the pictures' own addresses.
inline const QString wordpressPicturesKey = QStringLiteral("wordpressPictures");

QString ReadWordpressPictures(const BackupLayout &layout);

// Why address cannot be where the pictures are put, in a line that names it as named says (the
// option or the config.ini key); empty when it can: an http or https address without a user
// name, password, ? or #.
QString WordpressPicturesProblem(const QString &address, const QString &named);

// Remembers address for the blog; an empty one forgets it.
Status StoreWordpressPictures(const BackupLayout &layout, const QString &address);

}  // namespace quelmark
