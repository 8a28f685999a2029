#include "AuthorOnlyNotice.h"

#include <QByteArray>
#include <QString>

namespace quelmark {
namespace {

// The notice's telling words, in the wordings the service has used and those it may use
// ("博文仅作者本人可见", "仅博主可见", "请登录后查看", "登陆后才能查看"): asked only of a page that lacks
// what it was fetched for, where a wording missed would read as the list's end, the run "done".
constexpr const char *noticeWords[] = {"仅作者", "仅博主", "登录后", "登陆后"};

}  // namespace

bool ShowsAuthorOnlyNotice(QByteArrayView page)
{
    for (const char *words : noticeWords) {
        if (page.contains(QByteArrayView(words)))
            return true;
    }
    return false;
}

bool ShowsAuthorOnlyNotice(QStringView page)
{
    for (const char *words : noticeWords) {
        if (page.contains(QString::fromUtf8(words)))
            return true;
    }
    return false;
}

}  // namespace quelmark
