#include "AuthorOnlyNotice.h"

#include <QByteArray>
#include <QString>

namespace quelmark {
namespace {

// The notice's telling words, in the wordings the service has used.
constexpr const char *noticeWords[] = {"仅作者可见", "登录后可查看", "登陆后可查看"};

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
