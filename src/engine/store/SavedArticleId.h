#pragma once

#include <QString>

namespace quelmark {

// What names a saved article whatever base address it was saved under (the service's own, a
// mirror, a test server on one port and then another): the service's "blog_<id>" of its address
// (see ServiceArticleId), the address's own host taken for the service's, as the index page
// lists only addresses the walk read from the service's list under the base in use then; the
// address itself when it is not an article page's. The catalogue and the book list each once.
QString SavedArticleId(const QString &webURL);

}  // namespace quelmark
