#pragma once

#include "BackupLayout.h"
#include "ListWalk.h"
#include "Result.h"

#include <QDate>
#include <QString>

#include <optional>

namespace quelmark {

// Whether a run reads the blog's whole list, past the stop address, fetching only the articles
// the backup does not hold: articles can slide past a walk (an article deleted from a page it
// has read moves every later page up by one), a page can come out of date from a cache, an old
// article can come back onto the list. config.ini keeps, per blog, beside lastURL:
//   listChecked=<yyyy-MM-dd>  the day a walk last read the whole list and found it one list
//   listChecked=no            the last run may have passed over articles
// A run reads the whole list when its blog has a stop address and listChecked is "no", missing
// (a backup made before the key was kept, whose walks ended at the count the pager showed),
// not a date as a whole (Qt would take "2027-01-01junk" for one), or a date wholeListDays or
// more before today (or after it: the clock moved).
// A walk without a stop address (a first run) reads the whole list anyway.
constexpr int wholeListDays = 7;

bool WholeListDue(const BackupLayout &layout, const QString &lastURL, const QDate &today);

// The reason a walk gives to doubt that it met every article of the list (see ListDoubt), as the
// run's failure; none when it gives none.
std::optional<QString> ListDoubtReason(const WalkOutcome &walk);

// Before the stop address is stored: a walk that doubts it met every article makes the next run
// read the whole list (stored first, so that a run killed between the two still reads it).
Status RecordListDoubt(const BackupLayout &layout, const WalkOutcome &walk);

// After the stop address is stored: a walk that read the whole list (wholeList: past the stop
// address, or without one) to its end, without a doubt, is the blog's latest whole list, of today.
Status RecordWholeListRead(const BackupLayout &layout, const WalkOutcome &walk, bool wholeList, const QDate &today);

}  // namespace quelmark
