#pragma once

#include "BackupLayout.h"
#include "SavedArticles.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>

#include <optional>

namespace quelmark {

// A saved page as the catalogue took it in; a page written again since differs in one of these.
struct PageIdentity {
    qint64 device = -1, inode = -1, size = -1, changedNs = -1;
    bool operator==(const PageIdentity &) const = default;
};

// The page at path as it is on disk now; none when it is not there.
std::optional<PageIdentity> PageIdentityOf(const QString &path);

// A data file written while the run went on, with no name yet: its descriptor, its size (head,
// lines and foot) and the sha1 of its bytes, hex.
struct DraftedFile {
    int fd = -1;
    qint64 bytes = 0;
    QString sha1;
};

// The two data files of the records of one stretch of articles.
struct DraftedFiles {
    qint64 count = 0;
    DraftedFile rows, texts;
};

// One pair of data files being drafted: files without a name in the catalogue's folder, their
// lines added in order, what each line was made from kept beside.
class CatalogueDraftFiles {
public:
    // A pair in folder; failed() when the file system cannot make files without a name.
    explicit CatalogueDraftFiles(const QString &folder);
    CatalogueDraftFiles(const CatalogueDraftFiles &) = delete;
    CatalogueDraftFiles &operator=(const CatalogueDraftFiles &) = delete;
    ~CatalogueDraftFiles();

    // Adds the lines of article, made from its page as page identifies it.
    void add(const SavedArticle &article, const PageIdentity &page, const QByteArray &row, const QByteArray &text);
    qsizetype count() const { return pages.size(); }
    // Ends both files; false when a write failed (the pair is then of no use).
    bool close();
    bool failed() const { return broken; }
    // The files once closed; their descriptors stay the pair's.
    const DraftedFiles &files() const { return drafted; }
    // What identifies a list of articles, in its order, as holds() compares it.
    static QByteArray keyOf(const QList<SavedArticle> &articles);
    // Whether the pair holds exactly the lines of articles (whose keyOf is key), in their order,
    // each page in layout's article folder still the one its lines were made from.
    bool holds(const BackupLayout &layout, const QList<SavedArticle> &articles, const QByteArray &key) const;

private:
    bool append(DraftedFile &file, QCryptographicHash &sha1, QByteArrayView bytes);

    // The articles' key alone is kept, not their texts: the pairs would grow with the run's
    // articles.
    QCryptographicHash articlesSha1{QCryptographicHash::Sha1};
    QByteArray key;
    QList<PageIdentity> pages;
    DraftedFiles drafted;
    QCryptographicHash rowsSha1{QCryptographicHash::Sha1}, textsSha1{QCryptographicHash::Sha1};
    qint64 unflushed = 0;  // bytes written since their write-back was last started
    bool broken = false;
};

}  // namespace quelmark
