#pragma once

#include "ReaderCopies.h"

#include <QStringList>

namespace quelmark {

// Brings the forwarding pages (see ForwardingPage) up to date after a run: each article the run
// listed gets one to its saved copy, and each article its page links that has none yet gets one
// to its web address. That is a few files per new article, however large the backup: the
// forwarding pages on disk are the record of what is linked, and only the new pages are read.
// The first time (and after a run whose forwarding pages could not all be written) every saved
// article and page is gone through instead. Once a backup has forwarding pages they are kept up
// to date whatever the blog's choice now is, for the pages that link through them. Each page is
// written whole or not at all, and only when its bytes change. Gives the log lines of what could
// not be written.
QStringList RefreshLocalLinks(const ReaderCopiesInput &input);

}  // namespace quelmark
