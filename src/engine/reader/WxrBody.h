#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace quelmark {

// A saved body as the export gives it: the pictures the backup keeps and the links it points
// at its forwarding pages led to addresses on the web again.
struct ExportedBody {
    QString body;
    // The pictures of the picture folder that the body shows, once each, in order, with the
    // address the body now names for each.
    QList<std::pair<QString, QString>> pictures;
    // The pictures of the picture folder whose address is not known: their <img> stays as saved.
    QStringList unknown;
};

// Where each picture file the body shows is to be named: an address, or empty when none is known.
using PictureAddressOf = std::function<QString(const QString &fileName)>;

// Every <img> whose src names a file of the picture folder (../images/<file>) names addressOf's
// address for it instead; every <a> whose href names a forwarding page (../links/blog_<id>.html)
// names the article on the service again, "<base>s/blog_<id>.html" with its #fragment (base
// ends with "/"). Every other byte stays as it is.
ExportedBody ExportBody(QStringView body, const PictureAddressOf &addressOf, const QString &base);

// The addresses a saved page names anywhere (attributes, a picture page's url= parameter, text)
// that are the addresses of the picture folder's files it shows, by their names (ImageFileStem):
// what a backup made before the picture folder kept addresses still says of them.
QHash<QString, QString> PictureAddressesInPage(QStringView page);

}  // namespace quelmark
