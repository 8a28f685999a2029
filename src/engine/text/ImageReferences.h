#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace quelmark {

// Where the pictures of an article body stand: the <img> tags and their src values.

// One picture of an article body: where the value of its src attribute stands in the body
// (without its quotes) and the address it names, with character references decoded.
struct ImageRef {
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
    QString address;
};

// Every <img> of content whose src names an http: address (or, with withHttps, an http: or
// https: one), in the order they stand. Tag and attribute names match in any case, with any
// blanks around "="; values may be double-quoted, single-quoted or bare.
QList<ImageRef> FindImages(QStringView content, bool withHttps = false);

// text with its character references (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;) decoded; any
// other "&" stays as it is.
QString DecodeCharacterReferences(QStringView text);

}  // namespace quelmark
