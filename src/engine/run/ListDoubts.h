#pragma once

#include "ServiceHosts.h"

#include <QStringList>

namespace quelmark {

// Whether page 1 read again at the end of a walk (again) is page 1 as the walk first read it
// (first, its addresses): the same articles in the same order, after any published meanwhile.
// An article deleted from it, or one that came into it below its head, means the list moved
// under the walk. Addresses compare by ArticleKey; entries without an address are passed over.
bool HeadStillAgrees(const QStringList &first, const QStringList &again, const ServiceHosts &hosts);

}  // namespace quelmark
