#pragma once

#include "PageFetcher.h"
#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quelmark {

// The pictures of a saved article: found in its body, fetched into the blog's picture folder
// and linked from the page by a relative path, so that the backup opens without the service.

// One picture of an article body: where the value of its src attribute stands in the body
// (without its quotes) and the address it names, with character references decoded.
struct ImageRef {
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
    QString address;
};

// Every <img> of content whose src names an http: address, in the order they stand. Tag and
// attribute names match in any case, with any blanks around "="; values may be double-quoted,
// single-quoted or bare.
QList<ImageRef> FindImages(QStringView content);

// text with its character references (&amp; &lt; &gt; &quot; &apos; &#N; &#xN;) decoded; any
// other "&" stays as it is.
QString DecodeCharacterReferences(QStringView text);

// The picture's file name without its ending: 32 hexadecimal digits from a hash of the address,
// the same in every run, safe on every file system.
QString ImageFileStem(const QString &address);

// The ending of a picture's file name for the bytes of a reply: "jpg", "png", "gif", "webp" or
// "bmp" by their signature, "svg" for an SVG reply, "img" for another image reply; empty when
// the reply is not a picture at all.
QString ImageFileExtension(const QByteArray &bytes, const QByteArray &contentType);

// The pictures of one run: which are on disk, which are being fetched (a picture that two
// articles share is fetched once, by the first), which failed in this run (not asked again),
// and how many articles' pictures failed.
class ImageStore {
public:
    // The file name of the picture at address in folder, fetched first unless it is there
    // already; or why it could not be had. A picture is written whole or not at all.
    Result<QString> Obtain(const QString &folder, const QString &address, const QByteArray &referer,
                           const FetchLimits &limits);

    // Counts pictures that failed, for the run's summary.
    void CountFailed(int n) { failed.fetch_add(n); }
    int FailedCount() const { return failed.load(); }

private:
    std::mutex mutex;
    std::condition_variable settled;
    QSet<QString> inFlight;         // file stems being fetched right now
    QHash<QString, QString> broken; // file stem -> why it failed in this run
    std::atomic<int> failed{0};
};

// A picture that stays on the web: the address and why it could not be had.
struct ImageFailure {
    QString address;
    QString reason;
};

// Fetches the pictures of an article's body into folder (at most a few at a time, on pool
// threads beside the calling one), with the article's address as referrer, and points the src
// of each one that arrived at its local file, as linkPrefix + file name. Every other byte of
// content stays. Returns the pictures that did not arrive, in the order they stand.
QList<ImageFailure> LocalizeImages(QString &content, const QString &articleAddress, const QString &folder,
                                   const QString &linkPrefix, ImageStore &store, const FetchLimits &limits);

} // namespace quelmark
