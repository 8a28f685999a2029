#pragma once

#include <QByteArray>
#include <QString>

namespace quelmark {

// The bytes of catalogue.html for a blog: the page, its style and its script, which loads the
// catalogue's data files and builds the rows from them with the document's own calls (text
// is only ever set as text), so that nothing from the network is parsed as markup or run.
QByteArray CataloguePageBytes(const QString &userName);

}  // namespace quelmark
