#pragma once

#include "BackupLayout.h"
#include "SavedArticles.h"
#include "SavedPageRead.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// What the catalogue shows of one article and searches in, as read from its saved page.
struct CatalogueRecord {
    // A page is read up to pageBytes (its heading block stands at its start), and its text is
    // searched up to textChars: a page of hundreds of megabytes costs the catalogue no more
    // than a long article does, in memory and in the page a browser loads.
    inline static constexpr qint64 pageBytes = 8 * 1024 * 1024;
    inline static constexpr qsizetype textChars = 256 * 1024;

    QString time;      // "yyyy-MM-dd HH:mm:ss" from the heading block; empty when the page has none
    QString title;     // the article's own title as a reader sees it (no run number, no markup)
    QString fileName;  // its page's file name in the article folder
    QString webURL;
    QString category;
    QStringList tags;
    // The visible text of the article's body as searched: full-width letters, digits and signs
    // as their ASCII forms (what a Chinese keyboard in full-width mode types is found by what
    // one in half-width mode types, and the other way round), in small letters, up to textChars.
    QString text;
    bool unread = false;  // the page could not be read: the record holds what the index knows
};

// Text as the catalogue searches it: full-width forms (U+FF01 to U+FF5E, and the ideographic
// space) as their ASCII ones, then in small letters. The page folds what is typed the same way.
QString SearchedText(QString text);

// The record of a saved article whose page holds the UTF-8 bytes page (or their start), read
// through ReadSavedPage; its title is the own title of the numbered one its index row shows.
CatalogueRecord CatalogueRecordOf(const SavedArticle &article, QByteArrayView page);

// The record of a saved article, its page read from the article folder (a page that cannot be
// read gives the record of an empty page: the row is still shown, with what the index knows).
CatalogueRecord ReadCatalogueRecord(const BackupLayout &layout, const SavedArticle &article);

// A record's row as a line of the catalogue's data files: a JSON array of everything but the
// text, then ",\n". The data is loaded as script, so besides JSON's own escapes "<", ">", "&"
// and the line separators U+2028 and U+2029 are written as \u escapes: no text from the network
// can end the script, open markup or break the line.
QByteArray CatalogueRowLine(const CatalogueRecord &record);

// A record's text as a line of the catalogue's text files, a JSON string escaped the same way.
QByteArray CatalogueTextLine(const CatalogueRecord &record);

}  // namespace quelmark
