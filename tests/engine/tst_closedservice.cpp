#include "AuthorOnlyNotice.h"
#include "BackupLayout.h"
#include "BackupRig.h"
#include "BlogChoices.h"
#include "TestAuthority.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

// Where the service turns a visitor away, and how.
enum class Where { Home, FirstListPage, SecondListPage, Articles };
// The notice as a page (200), the notice with a refusal's status (403, or 503 while the service
// says it is under maintenance), or a redirect to the login page.
enum class How { Notice, NoticeForbidden, NoticeUnavailable, LoginRedirect };
Q_DECLARE_METATYPE(Where)
Q_DECLARE_METATYPE(How)

// The service as it is today: a blog shown only to its logged-in author. A stand-in on loopback
// serves the blog as blog.sina.com.cn and its pictures as s1.sinaimg.cn (the runs find both on
// the loopback server through their limits' resolve list), and answers a request without the
// author's login ("SUB=" in its Cookie line) the way the test says.

namespace {

// The author's login, as a cookie file holds it: the cookies the service's login page sets.
const QByteArray sub = ".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t_2A25ClosedSecretSub";
const QByteArray subp = ".sina.com.cn\tTRUE\t/\tFALSE\t4102444800\tSUBP\t0033ClosedSecretSubp";
const QByteArray loginCookie = "SUBP=0033ClosedSecretSubp; SUB=_2A25ClosedSecretSub";
const QList<QByteArray> secrets{"_2A25ClosedSecretSub", "0033ClosedSecretSubp"};

ServiceLogin authorLogin() { return ServiceLogin{{sub, subp}}; }
// The same login, worn out: its SUB expired, which the HTTP library's cookie engine drops.
ServiceLogin expiredLogin()
{
    return ServiceLogin{{".sina.com.cn\tTRUE\t/\tFALSE\t1\tSUB\t_2A25ClosedSecretSub", subp}};
}

enum class Kind { Home, List, Article, Picture };

Kind kindOf(const Request &r)
{
    if (r.target.startsWith("/s/articlelist_"))
        return Kind::List;
    if (r.target.startsWith("/s/blog_"))
        return Kind::Article;
    if (SyntheticBlog::isPictureRequest(r))
        return Kind::Picture;
    return Kind::Home;
}

bool isWhere(const Request &r, Where where)
{
    switch (where) {
    case Where::Home:
        return kindOf(r) == Kind::Home;
    case Where::FirstListPage:
        return kindOf(r) == Kind::List && r.target.endsWith("_1.html");
    case Where::SecondListPage:
        return kindOf(r) == Kind::List && r.target.endsWith("_2.html");
    case Where::Articles:
        return kindOf(r) == Kind::Article;
    }
    return false;
}

// How the service answers a visitor where it shows the blog only to its logged-in author: the
// notice page, with one status or another, or a redirect to its login page with the page asked for.
Reply turnAway(How how, const QString &origin)
{
    if (how == How::LoginRedirect)
        return Reply::redirect(302,
                               "http://login.sina.com.cn/sso/login.php?url=http%3A%2F%2Fblog.sina.com.cn%2Ftestblog");
    const QByteArray notice
        = fixture(QStringLiteral("author-only.html"), origin + '/', QStringLiteral("testblog")).toUtf8();
    if (how == How::NoticeForbidden)
        return Reply::status_(403, "Forbidden", notice);
    if (how == How::NoticeUnavailable)
        return Reply::status_(503, "Service Unavailable", notice);
    return Reply::ok(notice);
}

const char *howName(How how)
{
    switch (how) {
    case How::Notice:
        return "notice";
    case How::NoticeForbidden:
        return "notice with 403";
    case How::NoticeUnavailable:
        return "notice with 503";
    case How::LoginRedirect:
        return "to the login page";
    }
    return "";
}

// A blog on the stand-in: its articles name their pictures on the picture host, and the login
// page answers as what it is.
void serveAsTheService(BackupRig &rig)
{
    rig.hosts = {"blog.sina.com.cn", "control.blog.sina.com.cn", "s1.sinaimg.cn", "login.sina.com.cn"};
    const QByteArray pictures = rig.origin().toLatin1() + "/pics/";
    const QByteArray onPictureHost = QByteArray(pictures).replace("//blog.sina.com.cn", "//s1.sinaimg.cn");
    rig.tamper = [=](const Request &r, Reply &reply) {
        if (r.header("Host").startsWith("login."))
            reply = Reply::ok("<html><body><form>登录</form></body></html>");
        else if (kindOf(r) == Kind::Article)
            reply.body.replace(pictures, onPictureHost);
    };
}

// The stand-in closed to visitors where the test says: a request there without "SUB=" in its
// Cookie line is turned away.
void closeToVisitors(BackupRig &rig, Where where, How how)
{
    serveAsTheService(rig);
    const auto served = rig.tamper;
    const QString origin = rig.origin();
    rig.tamper = [=](const Request &r, Reply &reply) {
        served(r, reply);
        if (isWhere(r, where) && !r.header("Cookie").contains("SUB="))
            reply = turnAway(how, origin);
    };
}

// Every file under folder but the run's lock, with its bytes and change time.
QMap<QString, QPair<QByteArray, QDateTime>> snapshot(const QString &folder)
{
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        if (!path.endsWith(QLatin1String(".lock")))
            files.insert(path, {readBytes(path), QFileInfo(path).lastModified()});
    }
    return files;
}

// Every file under folder whose bytes hold one of the login's values.
QStringList filesHoldingTheLogin(const QString &folder)
{
    QStringList found;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        const QByteArray bytes = readBytes(path);
        for (const QByteArray &secret : secrets) {
            if (bytes.contains(secret))
                found.append(path);
        }
    }
    return found;
}

}  // namespace

class TestClosedService : public QObject {
    Q_OBJECT
private slots:
    // With the author's login the closed blog is backed up whole, pictures too: every request to
    // the service carries the login, byte for byte after its Host line, and no picture request
    // does; no file of the backup, config.ini included, holds a cookie's value.
    void theLoginGoesWithEveryRequestToTheServiceAndNoOther()
    {
        BackupRig rig({.pageSize = 2, .plainPictures = 2});
        serveAsTheService(rig);
        const auto closed = rig.tamper;
        rig.tamper = [closed](const Request &r, Reply &reply) {
            closed(r, reply);
            if (kindOf(r) != Kind::Picture && !r.header("Cookie").contains("SUB="))
                reply = Reply::status_(403, "Forbidden", "<html>closed</html>");
        };
        rig.blog.publish(3);
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        QVERIFY(layout.ok());
        QVERIFY(StoreBlogChoice(*layout, Choice::Images, true).ok());
        ServiceSettings service = rig.service();
        service.login = authorLogin();
        RunSummary summary;
        const QStringList lines
            = runBackup(rig.root.path(), QStringLiteral("testblog"), service, {.summary = &summary});
        QVERIFY2(summary.completed, qPrintable(lines.join('\n')));
        QCOMPARE(summary.articlesSaved, 3);
        QCOMPARE(summary.imagesFailed, 0);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));

        const QByteArray port = QByteArray::number(rig.server.port());
        int toTheService = 0, pictures = 0;
        for (const Request &r : rig.server.requests()) {
            const QByteArray host = r.header("Host");
            if (host == "blog.sina.com.cn:" + port || host == "control.blog.sina.com.cn:" + port) {
                ++toTheService;
                QVERIFY2(r.raw.startsWith("GET " + r.target + " HTTP/1.1\r\nHost: " + host
                                          + "\r\nCookie: " + loginCookie + "\r\nAccept: text/html, */*\r\n"),
                         r.raw.constData());
            } else {
                QCOMPARE(host, "s1.sinaimg.cn:" + port);
                QCOMPARE(kindOf(r), Kind::Picture);
                ++pictures;
                QCOMPARE(r.header("Cookie"), QByteArray());
                QVERIFY2(!r.raw.contains("Cookie") && !r.raw.contains("Secret"), r.raw.constData());
            }
        }
        // The home page, two list pages and page 1 again, the private list's one (empty) page on
        // the control host, three articles.
        QCOMPARE(toTheService, 1 + 2 + 1 + 1 + 3);
        QCOMPARE(pictures, 3 * 2);
        QCOMPARE(filesHoldingTheLogin(rig.root.path()), QStringList());
        QVERIFY(!lines.join('\n').contains("Secret"));
        QCOMPARE(rig.articleFiles().size(), 3);
    }

    // The service at its own addresses, which are http: with the login every request to
    // blog.sina.com.cn and control.blog.sina.com.cn goes over https and carries the login (its
    // secure SUB too), the pictures go over http without it, and nothing of the login goes over
    // plain http. What the run records names the addresses as the lists give them. Without a
    // login every request is the plain http one it always was.
    void theLoginGoesOverHttpsOnly_data()
    {
        QTest::addColumn<bool>("withLogin");
        QTest::newRow("with the login") << true;
        QTest::newRow("without a login") << false;
    }
    void theLoginGoesOverHttpsOnly()
    {
        QFETCH(bool, withLogin);
        TestAuthority authority(QStringLiteral("Closed Service Test Authority"));
        QTemporaryDir caDir;
        const QString caFile = caDir.filePath(QStringLiteral("ca.pem"));
        writeBytes(caFile, authority.certificate());
        BackupRig rig({.pageSize = 2, .plainPictures = 2},
                      authority.issue({QStringLiteral("blog.sina.com.cn"), QStringLiteral("control.blog.sina.com.cn"),
                                       QStringLiteral("s1.sinaimg.cn")}));
        rig.caFile = caFile.toLocal8Bit();
        rig.standardPorts = true;
        rig.pagesNameHttp = true;
        serveAsTheService(rig);
        if (withLogin) {
            const auto served = rig.tamper;
            rig.tamper = [served](const Request &r, Reply &reply) {
                served(r, reply);
                if (kindOf(r) != Kind::Picture && !r.header("Cookie").contains("SUB="))
                    reply = Reply::status_(403, "Forbidden", "<html>closed</html>");
            };
        }
        rig.blog.publish(3);
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        QVERIFY(layout.ok());
        QVERIFY(StoreBlogChoice(*layout, Choice::Images, true).ok());
        ServiceSettings service = rig.service();
        QCOMPARE(service.baseAddress, QStringLiteral("http://blog.sina.com.cn/"));
        const QByteArray secureSub = ".sina.com.cn\tTRUE\t/\tTRUE\t0\tSUB\t_2A25ClosedSecretSub";
        if (withLogin)
            service.login = ServiceLogin{{secureSub, subp}};
        RunSummary summary;
        const QStringList lines
            = runBackup(rig.root.path(), QStringLiteral("testblog"), service, {.summary = &summary});
        QVERIFY2(summary.completed, qPrintable(lines.join('\n')));
        QCOMPARE(summary.articlesSaved, 3);
        QCOMPARE(summary.imagesFailed, 0);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));

        int toTheService = 0, pictures = 0;
        for (const Request &r : rig.server.requests()) {
            const QByteArray host = r.header("Host");
            if (host == "blog.sina.com.cn" || host == "control.blog.sina.com.cn") {
                ++toTheService;
                QCOMPARE(r.tls, withLogin);
                const QByteArray cookie = withLogin ? "Cookie: " + loginCookie + "\r\n" : QByteArray();
                QVERIFY2(r.raw.startsWith("GET " + r.target + " HTTP/1.1\r\nHost: " + host + "\r\n" + cookie
                                          + "Accept: text/html, */*\r\n"),
                         r.raw.constData());
            } else {
                QCOMPARE(host, QByteArray("s1.sinaimg.cn"));
                QCOMPARE(kindOf(r), Kind::Picture);
                QVERIFY(!r.tls);
                ++pictures;
            }
            if (!r.tls)
                QVERIFY2(!r.raw.contains("Cookie") && !r.raw.contains("Secret"), r.raw.constData());
        }
        // The home page, two list pages and page 1 again, three articles; with the login the
        // private list's one (empty) page on the control host.
        QCOMPARE(toTheService, 1 + 2 + 1 + 3 + (withLogin ? 1 : 0));
        QCOMPARE(pictures, 3 * 2);
        // Recorded as the lists give them: http, with no port.
        QCOMPARE(rig.stop(QStringLiteral("testblog")), rig.blog.newestAddress(rig.origin()));
        QVERIFY(rig.stop(QStringLiteral("testblog")).startsWith(QStringLiteral("http://blog.sina.com.cn/s/blog_")));
        const QByteArray index = rig.index();
        QCOMPARE(index.count("http://blog.sina.com.cn/s/blog_"), 3);
        QVERIFY(!index.contains("https:"));
        QCOMPARE(rig.articleFiles().size(), 3);
        QCOMPARE(filesHoldingTheLogin(rig.root.path()), QStringList());
        QVERIFY(!lines.join('\n').contains("Secret"));
    }

    // A run the service turns away, at the home page, a list page or its articles, by the notice
    // or by a redirect to its login page, without a login or with one worn out: it fails with
    // the line that says what to do, and writes nothing a run with the login would take as done.
    // Then a run with the login backs the blog up whole, each article once.
    void aRunTurnedAwayWritesNothingTakenAsDone_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<How>("how");
        QTest::addColumn<bool>("withLogin");  // the worn-out one
        QTest::addColumn<bool>("earlier");    // a backup made before, with the login
        const QList<std::pair<const char *, Where>> wheres{{"home page", Where::Home},
                                                           {"first list page", Where::FirstListPage},
                                                           {"second list page", Where::SecondListPage},
                                                           {"articles", Where::Articles}};
        for (const auto &[whereName, where] : wheres) {
            for (How how : {How::Notice, How::NoticeForbidden, How::NoticeUnavailable, How::LoginRedirect}) {
                for (bool withLogin : {false, true}) {
                    for (bool earlier : {false, true}) {
                        QTest::addRow("%s, %s, %s, %s", whereName, howName(how),
                                      withLogin ? "login expired" : "no login", earlier ? "later run" : "first run")
                            << where << how << withLogin << earlier;
                    }
                }
            }
        }
    }
    void aRunTurnedAwayWritesNothingTakenAsDone()
    {
        QFETCH(Where, where);
        QFETCH(How, how);
        QFETCH(bool, withLogin);
        QFETCH(bool, earlier);
        BackupRig rig({.pageSize = 2});
        closeToVisitors(rig, where, how);
        const QString user = QStringLiteral("testblog");
        const QString config = rig.root.filePath(QStringLiteral("config.ini"));
        ServiceSettings author = rig.service();
        author.login = authorLogin();
        if (earlier) {
            rig.blog.publish(3);
            const Result<BackupLayout> layout = LayoutFor(rig.root.path(), user);
            QVERIFY(layout.ok());
            QVERIFY(StoreBlogChoice(*layout, Choice::Epub, true).ok());
            RunSummary made;
            const QStringList lines = runBackup(rig.root.path(), user, author, {.summary = &made});
            QVERIFY2(made.completed && made.articlesSaved == 3, qPrintable(lines.join('\n')));
            QVERIFY(QFileInfo::exists(rig.userFolder() + QStringLiteral("/testblog.epub")));
        }
        rig.blog.publish(earlier ? 2 : 3);  // two new: both on list page 1
        const auto before = snapshot(rig.root.path());
        const QByteArray stopBefore = rig.stop(user).toUtf8();
        rig.server.clearRequests();

        ServiceSettings visitor = rig.service();
        if (withLogin)
            visitor.login = expiredLogin();
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), user, visitor, {.summary = &summary});
        const TurnedAway expected = withLogin ? TurnedAway::LoginRefused : TurnedAway::NoLogin;
        QCOMPARE(summary.turnedAway, expected);
        QVERIFY(!summary.completed);
        const QString last = withLogin
            ? QStringLiteral("备份失败：给出的登录已不能打开博客（可能已过期），请在浏览器中重新登录博客后再试。")
            : QStringLiteral("备份失败：博客只对已登录的博主本人开放，请用 --cookies FILE 或 --cookies-from-browser "
                             "firefox 给出博主的登录，或先在浏览器中登录博客。");
        QCOMPARE(lines.last(), last);
        // Where it was turned away, in a line of its own; each article in its own.
        const QString origin = rig.origin();
        const QString listPage = QStringLiteral("%1/s/articlelist_1234567890_0_%2.html").arg(origin);
        QStringList away;
        if (where == Where::Home)
            away = {QStringLiteral("博客服务要求登录才能查看：%1/testblog").arg(origin)};
        else if (where == Where::FirstListPage)
            away = {QStringLiteral("博客服务要求登录才能查看：") + listPage.arg(1)};
        else if (where == Where::SecondListPage)
            away = {QStringLiteral("博客服务要求登录才能查看：") + listPage.arg(2)};
        const int newest = rig.blog.articleCount() - 1;
        const int fresh = earlier ? 2 : 3;
        for (int n = 1; where == Where::Articles && n <= fresh; ++n) {
            away.append(QStringLiteral("%1 下载失败：%2（博客服务要求登录才能查看）")
                            .arg(n)
                            .arg(rig.blog.articleAddress(newest + 1 - n, origin)));
        }
        // Saved before the walk was turned away at list page 2: list page 1's articles.
        const int savedFirst = where == Where::SecondListPage ? 2 : 0;
        QStringList told = lines.mid(0, lines.size() - 1);
        for (const QString &line : away)
            QVERIFY2(told.removeOne(line), qPrintable(line + "\n--\n" + lines.join('\n')));
        QCOMPARE(told.size(), savedFirst);
        QCOMPARE(summary.articlesSaved, savedFirst);
        for (const Request &r : rig.server.requests())
            QVERIFY2(!r.header("Host").startsWith("login."), r.raw.constData());  // never followed

        // Nothing a later run would take as done: the index, the stop address, config.ini, the
        // catalogue and the e-book as they were; only list page 1's pages are new.
        QCOMPARE(rig.stop(user).toUtf8(), stopBefore);
        const auto after = snapshot(rig.root.path());
        for (auto file = before.begin(); file != before.end(); ++file)
            QVERIFY2(after.value(file.key()) == file.value(), qPrintable(file.key()));
        QStringList added;
        for (auto file = after.begin(); file != after.end(); ++file) {
            if (!before.contains(file.key()))
                added.append(QFileInfo(file.key()).fileName());
        }
        if (savedFirst == 0 && !earlier)
            QVERIFY2(!QFileInfo::exists(rig.userFolder()), qPrintable(added.join('\n')));  // a failed first run's
        else if (savedFirst == 0)
            QCOMPARE(added, QStringList());
        else
            QCOMPARE(added.size(), savedFirst + (earlier ? 1 : 2));  // the pages, their run records, a first index
        QVERIFY(!lines.join('\n').contains("Secret"));
        QCOMPARE(filesHoldingTheLogin(rig.root.path()), QStringList());

        // With the login, the next run backs up the whole blog, each article once.
        RunSummary whole;
        const QStringList next = runBackup(rig.root.path(), user, author, {.summary = &whole});
        QVERIFY2(whole.completed, qPrintable(next.join('\n')));
        QCOMPARE(whole.turnedAway, TurnedAway::No);
        QCOMPARE(rig.audit(), QString());
        QCOMPARE(rig.stop(user), rig.blog.newestAddress(origin));
    }

    // A home or list page the service sends off its own hosts (a login page of another name, any
    // other site) brings no list: the run fails there, follows it nowhere, and writes nothing a
    // later run would take as done (no stop address, no day the whole list was read).
    void aPageSentOffTheServiceFailsTheRun_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<QByteArray>("host");
        for (const auto &[name, where] : {std::pair{"home page", Where::Home},
                                          {"first list page", Where::FirstListPage},
                                          {"second list page", Where::SecondListPage}}) {
            for (const char *host : {"passport.sina.cn", "weibo.com"})
                QTest::addRow("%s, to %s", name, host) << where << QByteArray(host);
        }
    }
    void aPageSentOffTheServiceFailsTheRun()
    {
        QFETCH(Where, where);
        QFETCH(QByteArray, host);
        BackupRig rig({.pageSize = 2});
        serveAsTheService(rig);
        rig.hosts.append(host);
        const QByteArray away = "http://" + host + ':' + QByteArray::number(rig.server.port()) + "/signin?r=x";
        const auto served = rig.tamper;
        rig.tamper = [=](const Request &r, Reply &reply) {
            served(r, reply);
            if (r.header("Host").startsWith(host))
                reply = Reply::ok("<html><body><form>登录</form></body></html>");
            else if (isWhere(r, where))
                reply = Reply::redirect(302, away);
        };
        rig.blog.publish(5);
        ServiceSettings author = rig.service();
        author.login = authorLogin();
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), "testblog", author, {.summary = &summary});
        QVERIFY2(!summary.completed, qPrintable(lines.join('\n')));
        QCOMPARE(summary.turnedAway, TurnedAway::No);
        const QString unfollowed = QStringLiteral("（被重定向到 %1，没有跟随）").arg(QString::fromLatin1(away));
        QVERIFY2(lines.join('\n').contains(unfollowed), qPrintable(lines.join('\n')));
        QVERIFY(lines.last().startsWith(QStringLiteral("备份失败：")));
        for (const Request &r : rig.server.requests())
            QVERIFY2(!r.header("Host").startsWith(host), r.raw.constData());
        QCOMPARE(rig.stop(), QStringLiteral("(none)"));
        const QByteArray config = readBytes(rig.root.filePath(QStringLiteral("config.ini")));
        QVERIFY2(!config.contains("listChecked"), config.constData());
    }

    // A refused page that does not show the notice is a page that failed, as ever: the run says
    // its status and is not taken for turned away.
    void aRefusalWithoutTheNoticeIsAFailedPage_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<int>("status");
        for (const auto &[name, where] : {std::pair{"home page", Where::Home},
                                          {"first list page", Where::FirstListPage},
                                          {"articles", Where::Articles}}) {
            for (int status : {403, 503})
                QTest::addRow("%s, %d", name, status) << where << status;
        }
    }
    void aRefusalWithoutTheNoticeIsAFailedPage()
    {
        QFETCH(Where, where);
        QFETCH(int, status);
        BackupRig rig({.pageSize = 2});
        serveAsTheService(rig);
        const auto served = rig.tamper;
        rig.tamper = [=](const Request &r, Reply &reply) {
            served(r, reply);
            if (isWhere(r, where))
                reply = Reply::status_(status, "Refused", "<html><body><h1>Refused</h1></body></html>");
        };
        rig.blog.publish(2);
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), "testblog", rig.service(), {.summary = &summary});
        const QString log = lines.join('\n');
        // Articles that failed leave the run whole otherwise: it ends, and fetches them again next time.
        if (where == Where::Articles)
            QCOMPARE(summary.articlesFailed, 2);
        else
            QVERIFY2(!summary.completed, qPrintable(log));
        QCOMPARE(summary.turnedAway, TurnedAway::No);
        QVERIFY2(log.contains(QStringLiteral("（HTTP 状态码 %1）").arg(status)), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("博客服务要求登录才能查看")), qPrintable(log));
    }

    // A list page that shows the notice in another of its wordings turns the run away, as the
    // service's own wording does: never a list's end, never "done".
    void aNoticeInAnotherWordingTurnsTheRunAway_data()
    {
        QTest::addColumn<QString>("notice");
        QTest::newRow("仅作者本人可见") << QStringLiteral("系统维护中，博文仅作者本人可见。");
        QTest::newRow("仅博主可见") << QStringLiteral("该博客仅博主可见");
        QTest::newRow("请登录后查看") << QStringLiteral("系统维护中，请登录后查看。");
        QTest::newRow("登陆后才能查看") << QStringLiteral("登陆后才能查看本人文章");
    }
    void aNoticeInAnotherWordingTurnsTheRunAway()
    {
        QFETCH(QString, notice);
        BackupRig rig({.pageSize = 2});
        serveAsTheService(rig);
        const auto served = rig.tamper;
        rig.tamper = [=](const Request &r, Reply &reply) {
            served(r, reply);
            if (isWhere(r, Where::FirstListPage) && !r.header("Cookie").contains("SUB="))
                reply = Reply::ok("<html><head><meta charset=\"utf-8\"></head><body><p>" + notice.toUtf8()
                                  + "</p></body></html>");
        };
        rig.blog.publish(3);
        RunSummary summary;
        const QStringList lines = runBackup(rig.root.path(), "testblog", rig.service(), {.summary = &summary});
        QVERIFY2(!summary.completed, qPrintable(lines.join('\n')));
        QCOMPARE(summary.turnedAway, TurnedAway::NoLogin);
        QCOMPARE(lines.last(),
                 QStringLiteral("备份失败：博客只对已登录的博主本人开放，请用 --cookies FILE 或 "
                                "--cookies-from-browser firefox 给出博主的登录，或先在浏览器中登录博客。"));
        QVERIFY(!QFileInfo::exists(rig.root.filePath(QStringLiteral("config.ini")))
                || !readBytes(rig.root.filePath(QStringLiteral("config.ini"))).contains("listChecked"));
    }

    // The notice, in each of its wordings, is what turns a page away; a page without it, or one
    // that holds what was asked for, is not turned away.
    void theNoticeInItsWordings_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("notice");
        QTest::newRow("as the service shows it") << fixture(QStringLiteral("author-only.html")) << true;
        QTest::newRow("仅作者可见") << QStringLiteral("<p>博文仅作者可见</p>") << true;
        QTest::newRow("登录后可查看") << QStringLiteral("<p>登录后可查看</p>") << true;
        QTest::newRow("登陆后可查看") << QStringLiteral("<div>请登陆后可查看本人文章</div>") << true;
        QTest::newRow("仅作者本人可见") << QStringLiteral("<p>博文仅作者本人可见</p>") << true;
        QTest::newRow("仅博主可见") << QStringLiteral("<p>该博客仅博主可见</p>") << true;
        QTest::newRow("请登录后查看") << QStringLiteral("<p>系统维护中，请登录后查看。</p>") << true;
        QTest::newRow("登陆后才能查看") << QStringLiteral("<p>登陆后才能查看本人文章</p>") << true;
        QTest::newRow("a login link alone") << QStringLiteral("<a href=\"#\">登录</a> 系统维护中") << false;
        QTest::newRow("an empty page") << QString() << false;
        QTest::newRow("a list page") << fixture(QStringLiteral("list.html")) << false;
    }
    void theNoticeInItsWordings()
    {
        QFETCH(QString, page);
        QFETCH(bool, notice);
        QCOMPARE(ShowsAuthorOnlyNotice(page), notice);
        QCOMPARE(ShowsAuthorOnlyNotice(page.toUtf8()), notice);
    }
};

QTEST_GUILESS_MAIN(TestClosedService)
#include "tst_closedservice.moc"
