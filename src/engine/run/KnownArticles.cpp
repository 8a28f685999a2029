#include "KnownArticles.h"

#include "SavedArticles.h"
#include "ThreadPool.h"

#include <exception>
#include <memory>

namespace quelmark {

std::future<QSet<QString>> KnownArticlesSoon(const BackupLayout &layout, const ServiceHosts &hosts)
{
    auto promise = std::make_shared<std::promise<QSet<QString>>>();
    std::future<QSet<QString>> soon = promise->get_future();
    // Compared scheme-blind: the index may list an article under the scheme the service named it
    // by before it moved to https.
    auto read = [promise, layout, hosts] {
        try {
            QSet<QString> addresses, keys;
            ScanSavedArticles(layout, addresses);
            keys.reserve(addresses.size());
            for (const QString &address : std::as_const(addresses))
                keys.insert(ArticleKey(address, hosts));
            promise->set_value(std::move(keys));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    if (!StartOnDiskThread(read))
        read();
    return soon;
}

}  // namespace quelmark
