#pragma once

#include <QString>

#include <tuple>

namespace quelmark {

// One article address as the walk read it from a list page, from then on the article's identity
// in the run: the walk makes it, the worker is handed it, the run's records keep it for an
// article not saved, the stop address is read from it. Its place in the list orders it; its
// number, when the walk gave it a worker, is the one its title and its saved record (blogLink)
// carry.
struct ArticleInRun {
    QString address;
    int listPage = 0;          // the list page that showed it, from 1
    int placeOnPage = 0;       // its entry on that page, from 1, counting entries without an address
    qint32 number = 0;         // its number in the run, from 1 in walk order; 0 when it got no worker
    bool privateList = false;  // read from the author's private list (see PrivateWalk), not the public one

    // Whether the list showed it further down than other.
    bool listedAfter(const ArticleInRun &other) const
    {
        return std::tie(listPage, placeOnPage) > std::tie(other.listPage, other.placeOnPage);
    }
};

}  // namespace quelmark
