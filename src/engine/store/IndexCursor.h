#pragma once

#include "BackupLayout.h"
#include "SavedArticles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace quelmark {

// The one way a reader copy knows what the index page gained since the copy was last made.
//
// The index page only grows: each run appends one whole block at its end. A copy keeps a mark
// where the page ended when it took in the rows (the page's size then and a hash of every byte
// before it); the rows since are those after the mark. A page whose bytes before the mark are
// no longer those (cut, replaced, restored from an older copy, edited by hand anywhere) is not
// the page marked: the copy then takes in every row again.

// Where a copy got to in the index page.
struct IndexMark {
    qint64 bytes = 0;  // the page's size when marked
    // The hash of the page's first `bytes` bytes, hex: SHA-1 chained over them a stretch of
    // chainBytes at a time (each stretch's hash taken over the hash before it and the stretch;
    // the first over the stretch alone), so that one pass over the page gives the hash at the
    // mark and at the page's end.
    QByteArray sha1;
    // A mark an earlier version wrote (the catalogue's manifest, the links' mark): its hash is
    // of the last 4 KB before `bytes` only. Read so that such a backup goes on where it was.
    bool ofLastBytes = false;

    // The last bytes an earlier version's mark hashed.
    inline static constexpr qint64 lastBytes = 4096;
    inline static constexpr qint64 chainBytes = 1 << 20;
};

// A mark as one line of text, "rows <bytes> <sha1>\n", for a copy to keep in its own file.
QByteArray IndexMarkText(const IndexMark &mark);

// The mark a line of text holds (its line end or not): this version's, or an earlier version's
// "<bytes> <sha1 of the last 4 KB>". None when the text is neither.
std::optional<IndexMark> ParseIndexMark(QByteArrayView text);

// The index page from a mark on.
struct RowsSince {
    // Whether the page is the one marked, grown by the rows: false when it is not, or when no
    // mark was given; rows are then the whole page.
    bool appended = false;
    // The page's bytes after the mark (views into the BackupIndex, which must outlive them).
    QByteArrayView rows;
};

// The backup's index page, read once after a run and handed to every reader copy: its bytes (read
// from disk on first use, so that a run with every copy off reads nothing), every article it
// lists (made once, on first use) and the rows since a copy's mark. Not for use on two threads
// at once.
class BackupIndex {
public:
    explicit BackupIndex(const BackupLayout &layout) : folders(layout) {}
    BackupIndex(const BackupIndex &) = delete;
    BackupIndex &operator=(const BackupIndex &) = delete;

    const BackupLayout &layout() const { return folders; }
    // Whether the page is there (a backup without one has no article yet).
    bool found() const;
    // Why the page cannot be read when something stands in its place (a folder, a link, a file
    // the user may not read): no copy may then be made from it, as from a backup without one.
    std::optional<QString> unreadable() const;
    QByteArrayView bytes() const;

    // Every article the backup holds, once each, as SavedArticles gives them.
    const QList<SavedArticle> &articles() const;

    // What the page gained since mark (the whole page without one).
    RowsSince since(const std::optional<IndexMark> &mark) const;
    // The mark of the page as it is now.
    IndexMark end() const;

private:
    void read() const;
    // The mark's hash (hex) of the page's first n bytes.
    QByteArray prefixSha1(qint64 n) const;

    BackupLayout folders;
    mutable bool wasRead = false;
    mutable bool there = false;
    mutable std::optional<QString> whyUnread;
    mutable QByteArray page;
    mutable std::optional<QList<SavedArticle>> listed;
    // The chained hash after each whole stretch, as far as one was asked for (raw, not hex).
    mutable QList<QByteArray> chain;
};

}  // namespace quelmark
