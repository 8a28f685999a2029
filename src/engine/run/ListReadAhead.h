#pragma once

#include "PageFetcher.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace quelmark {

// The list pages of a walk, fetched ahead of it: every page's address is known from its number, so
// the next pages are requested while the walk is still examining the current one. The walk
// takes the pages one by one, in order; how far ahead they are requested is its call.
class ListReadAhead {
public:
    ListReadAhead(std::function<QString(int n)> pageAddress, FetchLimits limits);
    // Abandons the pages requested and not taken, without waiting for them: one not yet under
    // way is never requested, one under way ends at its next progress check (within about a
    // second), and each holds what it needs on its own.
    ~ListReadAhead();
    ListReadAhead(const ListReadAhead &) = delete;
    ListReadAhead &operator=(const ListReadAhead &) = delete;

    struct Page {
        Status fetched;           // how the request went (its body already read into list)
        QStringList list;         // the page's article addresses
        int shownPages = 0;       // the list's page count as the page's pager shows it, 0 for none
        bool turnedAway = false;  // the service showed the page only to the blog's logged-in author
    };

    // Requests page n unless it was requested already. Returns at once. The page after the one
    // taken last, when no other is on its way, is fetched by take() on the caller's thread.
    void request(int n);
    // Page n, once it has arrived; fetched on the calling thread when it was not requested. Each
    // page is taken once: the walk keeps nothing of the pages behind it.
    Page take(int n);

private:
    struct Slot;
    std::function<QString(int n)> pageAddress;
    FetchLimits limits;
    std::map<int, std::shared_ptr<Slot>> requested;
    int lastTaken = 0;
    int deferred = 0;  // the page left for take(), 0 for none
};

}  // namespace quelmark
