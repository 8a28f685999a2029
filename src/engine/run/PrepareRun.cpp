#include "BackupRun.h"

#include "AuthorOnlyNotice.h"
#include "BackupSetup.h"
#include "LockFiles.h"
#include "RunFolder.h"
#include "WireAddress.h"

#include <QFileInfo>

namespace quelmark {
namespace {

// How long a run waits for another program that holds config.ini's lock (for a moment).
constexpr int folderLockWaitMs = 30'000;

// A run's settings for the blog of layout on service, its fetch limits set to the service's hosts.
RunSettings settingsFor(const BackupLayout &layout, const ServiceSettings &service, StampClock stamp)
{
    RunSettings settings;
    settings.layout = layout;
    settings.service = service;
    // The fetcher names a request's host as the HTTP library reads it; the base's is taken in
    // that form too, or a base written another way than the library's would not be the service.
    const Result<WireTarget> baseTarget = WireTargetOf(WireAddress(service.baseAddress));
    settings.hosts = ServiceHosts(service.baseAddress, baseTarget ? baseTarget->host : QByteArray());
    settings.service.limits.httpsHosts = [hosts = settings.hosts](QByteArrayView host) { return hosts.holds(host); };
    // The author's login goes to the service's own hosts alone; the service's login pages are
    // where it turns a request away, never followed.
    settings.service.limits.loginCookies = service.login.cookieLines;
    settings.service.limits.loginHosts
        = [hosts = settings.hosts](QByteArrayView host) { return hosts.takesLogin(host); };
    settings.service.limits.loginHttpsHosts
        = [hosts = settings.hosts](QByteArrayView host) { return hosts.speaksHttps(host); };
    settings.service.limits.unfollowedHosts
        = [hosts = settings.hosts](QByteArrayView host) { return hosts.isLoginHost(host); };
    // The notice may come with a refusal's status (403, or 503 while the service says it is
    // under maintenance): the request is turned away all the same.
    settings.service.limits.turnedAwayPage = [](QByteArrayView body) { return ShowsAuthorOnlyNotice(body); };
    settings.stamp = std::move(stamp);
    return settings;
}

}  // namespace

Result<std::shared_ptr<RunContext>> PrepareRun(const QString &root, const QString &userName,
                                               const ServiceSettings &service, std::shared_ptr<RunObserver> observer,
                                               StampClock stamp)
{
    // Names that differ only in case are one blog, in the folder of the one backed up first: the
    // folder is chosen, made and locked under config.ini's lock, or "alice" and "ALICE" started
    // at once would each make a folder of their own. Where that lock cannot be made at all, no
    // folder can be made either, and nothing races.
    QLockFile choosing(BackupLayout{root, {}, {}}.stateFile() + QStringLiteral(".lock"));
    if (const Status chosen = TakeLockFile(choosing, folderLockWaitMs); !chosen && chosen.locked())
        return Failure{QStringLiteral("无法在 %1 中建立锁文件。").arg(root)};
    Result<BackupLayout> layout = LayoutFor(root, userName);
    if (!layout)
        return Failure{layout.error()};
    RunSettings settings = settingsFor(*layout, service, std::move(stamp));
    settings.firstRun = !QFileInfo::exists(settings.layout.userFolder());
    // A folder that could not be made is said when the run opens its index page, with the
    // reason the folder itself gives (see CannotBackUpLine).
    static_cast<void>(PrepareFolders(settings.layout));
    auto lock = std::make_unique<QLockFile>(settings.layout.lockFile());
    if (const Status taken = TakeLockFile(*lock, 0); !taken) {
        if (taken.locked())
            return Failure{QStringLiteral("“%1”的另一个备份正在进行，请等它完成。").arg(userName), FailureKind::Locked};
        const QString line = CannotBackUpLine(settings.layout, taken.error());
        if (settings.firstRun) {
            RemoveEmptyFirstRun(settings.layout);
            RemoveUserFolderIfEmpty(settings.layout);
        }
        return Failure{line};
    }
    choosing.unlock();
    settings.lastURL = ReadStopAddress(settings.layout).value_or(QString());
    // With a stop address the blog was backed up before, even if its folder has gone since.
    settings.firstRun = settings.firstRun && settings.lastURL.isEmpty();
    settings.choices = ReadBlogChoices(settings.layout);
    if (settings.choices.images)
        static_cast<void>(PrepareImageFolder(settings.layout));  // a picture that cannot be saved says so
    auto run = std::make_shared<RunContext>(std::move(settings));
    run->observer = std::move(observer);
    run->lock = std::move(lock);
    return run;
}

}  // namespace quelmark
