#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quelmark {

// The pieces of a WordPress export file (WXR 1.2: RSS 2.0 with WordPress's own elements), as
// WordPress writes them: the channel's head with its author, categories and tags, one item per
// post or attachment, the tail. Every text is written so that the file is well-formed XML 1.0
// whatever it holds (markup, "]]>", control characters, bytes that are no UTF-8).

// A name's slug as WordPress makes one (sanitize_title): tags left out, small letters, every
// character outside ASCII as its UTF-8 bytes percent-encoded in small hexadecimal digits, blanks
// as "-", the rest of ASCII punctuation left out.
QString WordpressNicename(const QString &name);

// One category or tag of the channel's lists.
struct WxrTerm {
    int id = 0;
    QString name;
    QString nicename;
};

struct WxrChannel {
    QString title;
    QString link;      // the blog's address
    QString author;    // the blog's author, as dc:creator of every item names it
    QDateTime newest;  // the newest post's time (UTC), the channel's pubDate; invalid for none
    QList<WxrTerm> categories;
    QList<WxrTerm> tags;
};

struct WxrPost {
    qint64 id = 0;
    QString name;  // wp:post_name
    QString title;
    QString link;    // its address on the service: link and guid
    QDateTime time;  // in the service's time zone
    bool isPrivate = false;
    QString body;
    QList<WxrTerm> categories;
    QList<WxrTerm> tags;
};

struct WxrAttachment {
    qint64 id = 0;
    qint64 parent = 0;  // the post's id
    QString name;
    QString title;
    QString url;     // where an importer fetches the picture
    QDateTime time;  // the post's
};

// The file's start, up to the first item.
QByteArray WxrHead(const WxrChannel &channel);
QByteArray WxrPostItem(const WxrPost &post, const QString &author);
QByteArray WxrAttachmentItem(const WxrAttachment &attachment, const QString &author);
// The file's end, after the last item.
QByteArray WxrTail();

// A time as pubDate gives it, as WordPress writes it: "Tue, 03 Mar 2009 02:20:30 +0000" (UTC).
QString WxrPubDate(const QDateTime &time);

}  // namespace quelmark
