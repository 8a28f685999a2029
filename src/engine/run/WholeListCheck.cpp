#include "WholeListCheck.h"

#include "ProfileFile.h"

namespace quelmark {
namespace {

const QString key = QStringLiteral("listChecked");
const QString doubted = QStringLiteral("no");

// Whether the walk read the list to an end the list itself shows.
bool reachedTheEnd(const WalkOutcome &walk)
{
    switch (walk.end) {
    case WalkEnd::EmptyPage:
    case WalkEnd::RepeatedPage:
    case WalkEnd::LastPage:
    case WalkEnd::NoNewAddress:
        return true;
    case WalkEnd::StopAddress:
    case WalkEnd::ListPageFailed:
    case WalkEnd::PageCeiling:
    case WalkEnd::TurnedAway:
        return false;
    }
    return false;
}

}  // namespace

bool WholeListDue(const BackupLayout &layout, const QString &lastURL, const QDate &today)
{
    if (lastURL.isEmpty())
        return false;  // the walk reads the whole list anyway
    const QString value = ReadProfileString(layout.stateFile(), layout.userName, key);
    const QDate checked = QDate::fromString(value, Qt::ISODate);
    // Qt takes "2027-01-01junk" or "2027-01-01T99" for the date at its head: a value edited by
    // hand is a date only when it is one whole.
    if (!checked.isValid() || checked.toString(Qt::ISODate) != value)
        return true;
    const qint64 days = checked.daysTo(today);
    return days < 0 || days >= wholeListDays;
}

std::optional<QString> ListDoubtReason(const WalkOutcome &walk)
{
    if (walk.doubt == ListDoubt::None)
        return std::nullopt;
    return QStringLiteral("文章列表前后不一致（%1），可能漏掉了文章，下次备份时会查看整个列表。").arg(walk.doubtDetail);
}

Status RecordListDoubt(const BackupLayout &layout, const WalkOutcome &walk)
{
    if (walk.doubt == ListDoubt::None)
        return {};
    return WriteProfileString(layout.stateFile(), layout.userName, key, doubted);
}

Status RecordWholeListRead(const BackupLayout &layout, const WalkOutcome &walk, bool wholeList, const QDate &today)
{
    if (!wholeList || walk.doubt != ListDoubt::None || !reachedTheEnd(walk))
        return {};
    return WriteProfileString(layout.stateFile(), layout.userName, key, today.toString(Qt::ISODate));
}

}  // namespace quelmark
