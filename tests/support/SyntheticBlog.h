#pragma once

#include "LoopbackServer.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace quelmark::test {

// A blog on a fake service, served from memory: a home page with its navigation bar, numbered
// list pages (newest first, with pagination links), and article pages with lazy images and
// awkward titles. New articles can be published between runs, and faults injected per request.
class SyntheticBlog {
public:
    enum class PastLastPage {
        Empty,       // a list page with no article
        RepeatLast,  // the last list page again, as the service does
    };

    // The list pages' entries, for the lists a hostile or broken service serves.
    enum class ListShape {
        Published,    // the published articles, newest first, pageSize a page
        NoAddresses,  // every page the same entries, each without an address (href="")
        Cycle,        // page n shows the published page (n - 1) % cyclePages + 1: page 3 is page 1 again
        Endless,      // every page brings pageSize articles no page showed before
        Pinned,       // the oldest article at the head of every page, the others pageSize a page after it
        BareTitles,   // 100,000 title spans a page, none with a link after it
    };

    // What the pager under the entries shows.
    enum class Pager {
        CountAndLinks,  // "共N页" and links to the first, the neighbouring and the last page, as the service
        LinksOnly,      // the links without the count
        None,           // no pager at all
    };

    struct Options {
        QString userName = QStringLiteral("testblog");
        QString uid = QStringLiteral("1234567890");
        int pageSize = 5;
        PastLastPage pastLast = PastLastPage::RepeatLast;
        int bodyBytes = 0;  // extra body text per article, for realistic sizes
        int delayMs = 0;    // latency of every reply
        int jitterMs = 0;   // a random extra delay of up to this much on article pages
        // The markup of later years: protocol-relative addresses, other body classes, lazy
        // images written with blanks and capitals, article addresses with a query.
        bool laterMarkup = false;
        // Every article shows pictures served by the blog itself, in every form an article's
        // markup gives them (see pictures()); article 1 adds two that fail and article 2 one
        // larger than bigPictureBytes. With the earlier markup only.
        bool pictures = false;
        // Instead, this many plain JPEG pictures per article, all served (for the benchmark).
        int plainPictures = 0;
        // Every article links other articles of the blog in every form an article's markup gives
        // them (see linkMarkup()), itself at a fragment, and another blog's article.
        bool links = false;
        // Heading blocks as a catalogue reads them (see catalogueHeading()): times over several
        // years, not in the order of publishing, some pages without one; categories; tags in
        // the service's 2009 and later forms, with character references; some pages with none.
        bool catalogueHeadings = false;
        // How far apart their times are, article to article (the benchmark's blog writes daily).
        qint64 catalogueSecondsApart = 40 * 86400 + 3607;  // forty days and an hour
        // Markup a reader's copy must tame: a category and tags in the heading block (no time
        // for every ninth article), and a body with upper-case tags, unclosed elements, bare
        // attribute values, a script, event handlers, a frame and a form, the service's share
        // bar, places and links to them, a link to the article before, a picture that is not
        // served. See readerMarkup().
        bool readerMarkup = false;
        ListShape shape = ListShape::Published;
        int cyclePages = 2;
        Pager pager = Pager::CountAndLinks;
        // The page count the pager shows instead of the pages there are; 0 for those (an endless
        // list: page n shows n + 1, a list that grows as it is read).
        int shownPages = 0;
    };

    // One picture of an article.
    struct Picture {
        QString src;        // the src value of the saved page while the picture is on the web
        QString requested;  // the address a backup requests for it (references decoded)
        bool arrives;       // served as a picture (the big one: when the size bound is below it)
    };
    inline static constexpr qsizetype bigPictureBytes = 300 * 1024;

    explicit SyntheticBlog(Options options);

    // Adds count articles, each newer than all before.
    void publish(int count);
    int articleCount() const;
    // Gives article k another title (also one many articles share).
    void retitle(int k, const QString &title);
    // The author deletes article k: it leaves the list pages, and its page is gone.
    void unpublish(int k);
    // Whether article k is still published.
    bool isPublished(int k) const;
    // Article k, deleted before, is back on the list, where its place among the others puts it
    // (an old article the author made visible again).
    void republish(int k);
    // From now on the pager counts this many pages (0: the pages there are): a stale pager.
    void setShownPages(int pages);
    // The author makes article k private: it leaves the list pages for the private list, which
    // the service shows its logged-in author at privateListPath(n); its page is still served.
    void makePrivate(int k);
    bool isPrivate(int k) const;
    // Whether article k was ever made private (a backup may have saved it from either list).
    bool wasEverPrivate(int k) const;
    // The private list's page n: "/blog_rebuild/blog/controllers/articlelist.php?uid=<uid>&p=<n>&status=5".
    QString privateListPath(int n) const;

    // Article k (0 is the oldest): its address on the service, its own title (before the run
    // numbers it), and the content its saved page must hold.
    QString articleAddress(int k, const QString &origin) const;
    QString articleTitle(int k) const;
    // origin is needed for a blog with pictures, whose addresses name the server.
    QString articleContent(int k, const QString &origin = {}) const;
    // The numbered title and file stem a run gives article k when it is the n-th of the run.
    static QString numberedTitle(int n, const QString &title);
    // The file stem of article k's page when it is the n-th of its run, written out by hand for
    // each kind of title the blog gives (a title set by retitle is its own stem).
    QString fileStem(int n, int k) const;

    // The pictures of article k, in the order they stand in its body; the content of its saved
    // page names them by src.
    QList<Picture> pictures(int k, const QString &origin) const;
    // The bytes served for a picture's request target (path and query); empty for none.
    static QByteArray pictureBytes(const QString &target);
    // Requests a backup made for pictures (targets under /pics/).
    static bool isPictureRequest(const Request &request);

    // The id of article k in its addresses: "blog_<id>".
    QString articleId(int k) const;
    // What the links of article k say: the text of each link, the article it names (-1 for
    // another blog's, -2 for an address that names none), and its fragment, in the order they stand.
    struct Link {
        QString text;
        int article;
        QString fragment;  // with its "#", or empty
    };
    QList<Link> links(int k) const;
    // What the heading block of article k shows with catalogueHeadings: its time
    // ("yyyy-MM-dd HH:mm:ss", empty for none), category and tags, references decoded.
    struct CatalogueHeading {
        QString time;
        QString category;
        QStringList tags;
    };
    static CatalogueHeading catalogueHeading(int k, qint64 secondsApart = 40 * 86400 + 3607);

    // The address of the newest article shown on list page 1.
    QString newestAddress(const QString &origin) const;

    // Serves one request; origin is the server's "http://127.0.0.1:port".
    Reply handle(const Request &request, const QString &origin);

    // Called first for every request; a reply it gives replaces the normal one.
    void setFault(std::function<std::optional<Reply>(const Request &)> fault);

    QString homePath() const;
    QString listPath(int n) const;
    QString articlePath(int k) const;

private:
    QString homePage(const QString &origin, const QString &askedName) const;
    QString listPage(int n, const QString &origin, bool privateList = false) const;
    QString pager(int n, int pages) const;
    QString articlePage(int k, const QString &origin) const;
    QString headingBlock(int k) const;
    QString catalogueHeadingBlock(int k) const;
    QString bodyBlock(int k, bool lazy, const QString &origin) const;
    QString pictureMarkup(int k, bool lazy, const QString &origin) const;
    QString linkMarkup(int k, const QString &origin) const;
    QString readerHeading(int k) const;
    QString readerMarkup(int k, const QString &origin) const;

    Options options;
    QString filler;  // the same body text in every article, bodyBytes long
    mutable std::mutex mutex;
    int count = 0;
    QHash<int, QString> titles;
    QSet<int> removed;
    QSet<int> privates, everPrivate;
    // The published articles, newest first, of the public list or the private one; under mutex.
    QList<int> shownArticles(bool privateList = false) const;
    std::function<std::optional<Reply>(const Request &)> fault;
};

}  // namespace quelmark::test
