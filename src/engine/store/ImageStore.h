#pragma once

#include "MemoryBudget.h"
#include "Result.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quelmark {

// The pictures of a blog on disk: their stable file names, and the fetching of each one once.

// The picture's file name without its ending: 32 hexadecimal digits from a hash of the address,
// the same in every run, safe on every file system.
QString ImageFileStem(const QString &address);

// The ending of a picture's file name for the bytes of a reply: "jpg", "png", "gif", "webp" or
// "bmp" by their signature, "svg" for an SVG reply, "img" for another image reply; empty when
// the reply is not a picture at all.
QString ImageFileExtension(const QByteArray &bytes, const QByteArray &contentType);

// A picture's reply as it came: its bytes and its Content-Type, and the share of the memory
// budget its bytes hold, kept until the picture is on disk.
struct PictureReply {
    QByteArray body;
    QByteArray contentType;
    std::unique_ptr<MemoryReservation> memory;
};

// Fetches the picture at an address: its reply, or why the request failed. The store itself
// never touches the network; the run hands it the request to make.
using PictureFetch = std::function<Result<PictureReply>(const QString &address)>;

// The pictures of one run: which are on disk, which are being fetched (a picture that two
// articles share is fetched once, by the first), which failed in this run (not asked again),
// and how many articles' pictures failed.
class ImageStore {
public:
    // The file name of the picture at address in folder, fetched with fetch first unless it is
    // there already; or why it could not be had. A picture is written whole or not at all.
    Result<QString> obtain(const QString &folder, const QString &address, const PictureFetch &fetch);

    // Counts pictures that failed, for the run's summary.
    void countFailed(int n) { failed.fetch_add(n); }
    int failedCount() const { return failed.load(); }

private:
    std::mutex mutex;
    std::condition_variable settled;
    QSet<QString> inFlight;          // file stems being fetched right now
    QHash<QString, QString> broken;  // file stem -> why it failed in this run
    QHash<QString, QString> saved;   // file stem -> file name, of those fetched in this run
    std::atomic<int> failed{0};
};

}  // namespace quelmark
