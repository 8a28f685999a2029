#include "ArticleImages.h"

#include "ImageReferences.h"
#include "MemoryBudget.h"
#include "ThreadPool.h"
#include "WireAddress.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quelmark {
namespace {

// How many pictures of one article are fetched at once.
constexpr int picturesAtOnce = 4;

// One picture's request, as the picture store makes it: the article's address as referrer.
// The picture's share of the memory budget is taken as a page's: asked for before its body is
// kept, and when there is no room now, the transfer stops and the picture waits outside it,
// holding nothing, then is fetched again.
Result<PictureReply> fetchPicture(const QString &address, const QByteArray &referer, const FetchLimits &limits)
{
    auto memory = std::make_unique<MemoryReservation>(MemoryUse::Picture);
    qint64 wanted = 0;
    const BodyGate gate = [&](qint64 bytes) {
        wanted = bytes + (64 << 10);
        return memory->tryGrowTo(wanted);
    };
    // A refused fetch keeps none of the body: a waiter holds nothing.
    Result<PageReply> fetched = FetchPage(address, limits, referer, gate);
    while (fetched.noRoomYet()) {
        memory->waitFor(wanted);
        fetched = FetchPage(address, limits, referer, gate);
    }
    if (!fetched)
        return Failure{fetched.error()};
    return PictureReply{std::move(fetched.value().body), std::move(fetched.value().contentType), std::move(memory)};
}

// The pictures of one article, shared by the threads that fetch them.
struct Batch {
    QStringList addresses;
    QString folder;
    QByteArray referer;
    FetchLimits limits;
    ImageStore *store = nullptr;  // used only while the article's worker waits for the batch

    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result<QString>>> got;
    qsizetype done = 0;

    // Fetches pictures until none is left to take.
    void drain()
    {
        for (;;) {
            const qsizetype i = next.fetch_add(1);
            if (i >= addresses.size())
                return;
            // Whatever happens, the picture is counted done, or its article would wait for it for
            // good: a throw that leaves no result (not even its reason) reads as an unknown error.
            std::optional<Result<QString>> r;
            try {
                r.emplace(store->obtain(folder, addresses[i], [this](const QString &address) {
                    return fetchPicture(address, referer, limits);
                }));
            } catch (const std::exception &e) {
                try {
                    r.emplace(Failure{ThrownReason(e)});
                } catch (...) {
                }
            } catch (...) {
            }
            {
                std::lock_guard lock(mutex);
                got[size_t(i)] = std::move(r);
                ++done;
            }
            changed.notify_all();
        }
    }
};

}  // namespace

QList<ImageFailure> LocalizeImages(QString &content, const QString &articleAddress, const QString &folder,
                                   const QString &linkPrefix, ImageStore &store, const FetchLimits &limits,
                                   const ServiceHosts &hosts)
{
    // A picture named by https is fetched only on the service's hosts (the fetcher speaks https
    // with no other); elsewhere it stays on the web, as it always did.
    QList<ImageRef> refs = FindImages(content, true);
    refs.removeIf([&](const ImageRef &ref) {
        return ref.address.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) && !hosts.holdsHttps(ref.address);
    });
    if (refs.isEmpty())
        return {};
    auto batch = std::make_shared<Batch>();
    QHash<QString, qsizetype> slotOf;
    for (const ImageRef &ref : refs) {
        if (!slotOf.contains(ref.address)) {
            slotOf.insert(ref.address, batch->addresses.size());
            batch->addresses.append(ref.address);
        }
    }
    batch->folder = folder;
    batch->referer = WireAddress(articleAddress);
    batch->limits = limits;
    batch->store = &store;
    batch->got.resize(size_t(batch->addresses.size()));

    // Helpers on pool threads take pictures beside this thread; one that starts only after the
    // batch is done finds nothing left and ends.
    const qsizetype helpers = qMin<qsizetype>(batch->addresses.size(), picturesAtOnce) - 1;
    for (qsizetype h = 0; h < helpers; ++h)
        static_cast<void>(
            StartOnThreadPool([batch] { batch->drain(); }, ThreadPriority::Normal));  // else this thread drains alone
    batch->drain();
    {
        std::unique_lock lock(batch->mutex);
        batch->changed.wait(lock, [&] { return batch->done == batch->addresses.size(); });
    }

    for (qsizetype i = refs.size() - 1; i >= 0; --i) {
        const std::optional<Result<QString>> &got = batch->got[size_t(slotOf.value(refs[i].address))];
        if (got && *got)
            content.replace(refs[i].valueStart, refs[i].valueLength, linkPrefix + **got);
    }
    QList<ImageFailure> failures;
    for (qsizetype i = 0; i < batch->addresses.size(); ++i) {
        const std::optional<Result<QString>> &got = batch->got[size_t(i)];
        if (!got || !*got)
            failures.append({batch->addresses[i], got ? got->error() : QStringLiteral("未知错误")});
    }
    store.countFailed(int(failures.size()));
    return failures;
}

}  // namespace quelmark
