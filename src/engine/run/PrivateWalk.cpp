#include "PrivateWalk.h"

#include "PrivateList.h"
#include "WholeListCheck.h"

namespace quelmark {

PrivateWalk WalkPrivateList(bool login, const QString &uid, const QString &baseAddress, const WalkRules &publicRules,
                            const WalkOutcome &publicWalk, RunObserver &log)
{
    PrivateWalk walk;
    walk.uid = uid;
    if (!login || uid.isEmpty())
        return walk;
    WalkRules rules = publicRules;
    rules.pageAddress = [baseAddress, uid](int n) { return PrivateListAddress(baseAddress, uid, n); };
    rules.lastURL.clear();
    rules.wholeList = true;
    rules.privateList = true;
    rules.firstNumber = publicRules.firstNumber + publicWalk.started;
    for (const ArticleInRun &article : publicWalk.seen)
        rules.inBackup.insert(ArticleKey(article.address, rules.hosts));
    walk.read = true;
    walk.walk = WalkList(rules, log);
    if (!walk.walk.listFetched)
        log.addFailureLine(walk.walk.listFetched.error());
    return walk;
}

std::optional<QString> PrivateListFailure(bool login, const PrivateWalk &privateWalk)
{
    if (!login)
        return std::nullopt;
    if (!privateWalk.read)
        return QStringLiteral("在博客首页中没有找到博客的 uid，私密文章没有备份。");
    const WalkOutcome &walk = privateWalk.walk;
    if (walk.end == WalkEnd::ListPageFailed)
        return QStringLiteral("私密文章列表没有读完，下次备份时会再读一遍。");
    if (walk.end == WalkEnd::PageCeiling)
        return QStringLiteral("私密文章列表读了 %1 页仍没有结束，没有读完（最后一页：%2）。")
            .arg(walk.pagesRead)
            .arg(walk.lastPage);
    return ListDoubtReason(walk);
}

}  // namespace quelmark
