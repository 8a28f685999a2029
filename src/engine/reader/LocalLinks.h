#pragma once

#include "IndexCursor.h"
#include "ReaderCopies.h"
#include "Result.h"

namespace quelmark {

// Brings the forwarding pages (see ForwardingPage) up to date after a run: each article the
// index page listed since the last refresh gets one to its saved copy, and each article its page
// links that has none yet gets one to its web address. That is a few files per new article,
// however large the backup: the forwarding pages on disk are the record of what is linked, a
// mark in their folder (see BackupIndex) says how much of the index page they follow, and only
// the rows after it and their pages are read. Without a mark (the first time, or an index page that is not the
// one marked) the whole index and every saved page are gone through. The mark moves on only
// when every page was written, so a refresh that could not write one is done again by the next.
// Once a backup has forwarding pages they are kept up to date whatever the blog's choice now
// is, for the pages that link through them. Each page is written whole or not at all, and only
// when its bytes change. Fails with the log line of what could not be written.
Status RefreshLocalLinks(const ReaderCopiesInput &input, const BackupIndex &index);
// The same, the index page read here.
Status RefreshLocalLinks(const ReaderCopiesInput &input);

}  // namespace quelmark
