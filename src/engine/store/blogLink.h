#pragma once

#include <QString>

namespace quelmark {

// One saved article of a run, as its index row needs it.
struct blogLink {
    qint32 id = 0;     // the article's 1-based number in the run
    QString title;     // the numbered title
    QString localURL;  // LocalURL(the page's file stem): it closes the row's href itself (IndexRow)
    QString webURL;    // the article's address on the service
};

}  // namespace quelmark
