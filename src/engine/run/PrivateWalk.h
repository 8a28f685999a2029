#pragma once

#include "ListWalk.h"
#include "RunObserver.h"

#include <QString>

#include <optional>

namespace quelmark {

// The author's private articles (see PrivateList): with the author's login, the run reads their
// list too, whole, every run (an old article newly made private is far from the head of any
// list, and the list costs only its own pages), after the public list. Each of its articles is
// saved like any other, once, by its identity (ArticleKey): one the backup holds, or one the
// public list showed in this run, is passed over, whatever list it is on now. Its workers are
// numbered after the public list's.
struct PrivateWalk {
    bool read = false;  // the run had a login and the blog's uid, and read the list
    QString uid;
    WalkOutcome walk;
};

// Reads the private list of the blog uid with the rules of the public walk (its held articles,
// limits, workers), once the public walk has ended; nothing without a login (login false).
PrivateWalk WalkPrivateList(bool login, const QString &uid, const QString &baseAddress, const WalkRules &publicRules,
                            const WalkOutcome &publicWalk, RunObserver &log);

// Why the run fails for its private list, when it does: no uid to find it by, a page that
// failed, the ceiling, or a list that changed while it was read. Turned away is the caller's.
std::optional<QString> PrivateListFailure(bool login, const PrivateWalk &privateWalk);

}  // namespace quelmark
