// The window and the author's login, headless with real widgets and clicks: a blog the service
// shows only to its logged-in author, the question in a message box, the run again with the
// login of a browser, the choice remembered, and what the window says when there is no login.
// The browsers are stand-ins given through FormSettings: no real browser is read here.
#include "LoginChoice.h"
#include "LoopbackServer.h"
#include "ProfileFile.h"
#include "SyntheticBlog.h"
#include "TForm1.h"
#include "TestSupport.h"
#include "ThreadPool.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <map>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(quelmark::BrowserProfile)

namespace {

const QByteArray notice = u"系统维护中，博文仅作者可见。登陆后可查看本人文章。"_s.toUtf8();
const QByteArray goodLogin = "SUB=_2A25AuthorsOwn";
const QByteArray expiredLogin = "SUB=_2A25Expired";

// The service as it is today: a blog on blog.sina.com.cn (found on the loopback server) whose
// list pages show the notice in place of the articles unless the request carries the author's
// login; an expired login is turned away the same way.
struct ClosedService {
    ClosedService() : blog({.pageSize = 4}), server([this](const Request &r) { return reply(r); }) {}

    Reply reply(const Request &r)
    {
        if (!open && r.target.startsWith("/s/articlelist_") && !r.header("Cookie").contains(goodLogin))
            return Reply::ok("<html><head><meta charset=\"utf-8\"><title>新浪博客</title></head><body>"
                             "<div class=\"SG_page\">"
                             + notice + "</div></body></html>");
        return blog.handle(r, origin());
    }

    QString origin() const { return QStringLiteral("http://blog.sina.com.cn:%1").arg(server.port()); }

    ServiceSettings service() const
    {
        ServiceSettings s;
        s.baseAddress = origin() + QLatin1Char('/');
        s.limits.connectTimeout = std::chrono::milliseconds(2000);
        s.limits.stallTimeout = std::chrono::seconds(1);
        for (const QByteArray host : {"blog.sina.com.cn", "control.blog.sina.com.cn"})
            s.limits.resolve.append(host + ':' + QByteArray::number(server.port()) + ":127.0.0.1");
        return s;
    }

    // The requests for list pages, and whether each carried the login (its Cookie line).
    QList<QByteArray> listCookies() const
    {
        QList<QByteArray> cookies;
        for (const Request &r : server.requests()) {
            if (r.target.startsWith("/s/articlelist_"))
                cookies.append(r.header("Cookie"));
        }
        return cookies;
    }

    std::atomic<bool> open{false};  // the blog as it was before: every page shown to anyone
    SyntheticBlog blog;
    LoopbackServer server;
};

// The browsers of a machine, as the window finds them and reads them: each profile, and the
// login its store holds (none when absent). Every read is noted, by the source's value.
struct Browsers {
    explicit Browsers(QList<BrowserProfile> found, std::map<QString, QByteArray> held = {})
        : profiles(std::move(found))
        , logins(std::move(held))
    {
    }

    QList<BrowserProfile> profiles;
    std::map<QString, QByteArray> logins;
    QStringList reads;
    int searches = 0;

    Result<LoginRead> read(const LoginSource &source)
    {
        reads.append(source.value);
        const auto found = logins.find(source.value);
        if (found == logins.end())
            return Failure{QStringLiteral("%1 中没有新浪的登录").arg(source.value)};
        const QByteArray value = found->second.mid(found->second.indexOf('=') + 1);
        return LoginRead{ServiceLogin{{".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t" + value}}, {}};
    }
};

const BrowserProfile firefox{QStringLiteral("firefox"), QStringLiteral("Firefox")};
const BrowserProfile chromium{QStringLiteral("chromium"), QStringLiteral("Chromium")};
const BrowserProfile chrome{QStringLiteral("chrome"), QStringLiteral("Google Chrome")};

// Answers every message box the window shows as a user would, by clicking one of its buttons,
// and notes what each said and how many logins had been read when it showed.
struct BoxAnswer {
    explicit BoxAnswer(QMessageBox::StandardButton button, const Browsers &browsers) : browsers(browsers)
    {
        timer.callOnTimeout([this, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == answered)
                return;
            answered = box;
            titles.append(box->windowTitle());
            texts.append(box->text());
            readsWhenShown.append(int(this->browsers.reads.size()));
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
        timer.start(20);
    }

    const Browsers &browsers;
    QTimer timer;
    QPointer<QMessageBox> answered;
    QStringList titles;
    QStringList texts;
    QList<int> readsWhenShown;
};

// The real window over the closed service, with the browsers given.
struct LoginWindow {
    explicit LoginWindow(ClosedService &service, Browsers &browsers) : service(service)
    {
        writeBytes(root.filePath("idhttp.txt"), "");
        FormSettings s;
        s.backupRoot = root.path();
        s.homePage = QStringLiteral("http://maker.example/");
        s.feedbackPage = QStringLiteral("http://maker.example/feedback");
        s.service = service.service();
        s.readLogin = [&browsers](const LoginSource &source) { return browsers.read(source); };
        s.findBrowserProfiles = [&browsers] {
            ++browsers.searches;
            return browsers.profiles;
        };
        form = std::make_unique<TForm1>(s);
        form->show();
    }

    // Types the blog's name, clicks Backup and waits until the button is back (every run of the
    // click has ended); the lines the click added to the log.
    QStringList backup()
    {
        const qsizetype before = lines().size();
        form->Edit1->clear();
        QTest::keyClicks(form->Edit1, "testblog");
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return form->Button1->isEnabled(); }, 60'000))
            qWarning("the run did not finish");
        WaitUntilNoneRunning();
        QTest::qWait(50);  // lines queued by the last worker
        return lines().mid(before);
    }

    QStringList lines() const { return form->Memo1->toPlainText().split(QLatin1Char('\n')); }
    QByteArray config() const { return readBytes(root.filePath("config.ini")); }
    QStringList savedPages() const
    {
        return QDir(root.filePath("testblog/html")).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
    QByteArray stopLine() const { return "lastURL=" + service.blog.newestAddress(service.origin()).toUtf8() + "\r\n"; }
    // The day a run read the blog's whole list, kept beside the stop address.
    static QByteArray checkedLine()
    {
        return "listChecked=" + QDate::currentDate().toString(Qt::ISODate).toLatin1() + "\r\n";
    }

    ClosedService &service;
    QTemporaryDir root;
    std::unique_ptr<TForm1> form;
};

QString question(const QString &browsers)
{
    return u"新浪博客只对登录的博主本人显示此博客。\n\n要从本机的 "_s + browsers
        + u" 中读取您在新浪的登录吗？只读取新浪的 cookie，不会把它写进任何文件；这个选择会记在 config.ini 中。"_s;
}

}  // namespace

class TestLoginWindow : public QObject {
    Q_OBJECT
private slots:
    // Turned away without a login: one question naming the browsers found, no cookie read
    // before the yes; then the login of the first browser that has one, remembered for the
    // blog, and the run again with it. The next click takes the remembered login and asks nothing.
    void turnedAwayTheQuestionYesAndTheRunAgain()
    {
        ClosedService service;
        service.blog.publish(6);
        Browsers browsers({firefox, chromium}, {{"chromium", goodLogin}});
        LoginWindow window(service, browsers);
        const BoxAnswer yes(QMessageBox::Yes, browsers);

        QStringList lines = window.backup();
        QCOMPARE(yes.texts, QStringList{question("Firefox、Chromium")});
        QCOMPARE(yes.titles, QStringList{"登录新浪博客"});
        QCOMPARE(yes.readsWhenShown, QList<int>{0});
        QCOMPARE(browsers.reads, (QStringList{"firefox", "chromium"}));
        // The turned-away run's own lines, then the run again's.
        QCOMPARE(lines.first(), "博客服务要求登录才能查看：" + service.origin() + service.blog.listPath(1));
        QVERIFY2(lines.at(1).startsWith("备份失败："), qPrintable(lines.join('\n')));
        QCOMPARE(lines.filter("备份失败：").size(), 1);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(window.savedPages().size(), 6);
        // The first list page without the login, every one after the yes with it (two pages,
        // and page 1 again at the end).
        QCOMPARE(service.listCookies(), (QList<QByteArray>{"", goodLogin, goodLogin, goodLogin}));
        QCOMPARE(window.config(),
                 "[testblog]\r\ncookiesFromBrowser=chromium\r\n" + window.stopLine() + window.checkedLine());
        QVERIFY(!window.config().contains("_2A25"));

        service.blog.publish(1);
        service.server.clearRequests();
        lines = window.backup();
        QCOMPARE(yes.texts.size(), 1);
        QCOMPARE(browsers.reads, (QStringList{"firefox", "chromium", "chromium"}));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(service.listCookies(), QList<QByteArray>{goodLogin});
        QCOMPARE(window.savedPages().size(), 7);
        // Every request of the run, home page and article too, with the login.
        int articles = 0;
        for (const Request &r : service.server.requests()) {
            QCOMPARE(r.header("Cookie"), goodLogin);
            articles += r.target.startsWith("/s/blog_");
        }
        QCOMPARE(articles, 1);
    }

    // The login taken on yes no longer opens the blog: the run again is turned away too, and the
    // window says to log in again; it asks no second time.
    void theBrowsersLoginHasExpired()
    {
        ClosedService service;
        service.blog.publish(3);
        Browsers browsers({firefox}, {{"firefox", expiredLogin}});
        LoginWindow window(service, browsers);
        const BoxAnswer yes(QMessageBox::Yes, browsers);
        const QStringList lines = window.backup();
        QCOMPARE(yes.texts, QStringList{question("Firefox")});
        QCOMPARE(browsers.reads, QStringList{"firefox"});
        QCOMPARE(service.listCookies(), (QList<QByteArray>{"", expiredLogin}));
        QCOMPARE(lines.filter("备份失败：").size(), 2);
        QCOMPARE(lines.last(), u"请在浏览器中重新登录新浪博客，再点“备份”。"_s);
        QCOMPARE(window.config(), QByteArray("[testblog]\r\ncookiesFromBrowser=firefox\r\n"));
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(window.savedPages(), QStringList());
    }

    // No login to be had: one line that says to log in in a browser and try again, nothing
    // remembered, no run again, no stop address; a no reads no browser at all.
    void noLoginLeavesOneLine_data()
    {
        QTest::addColumn<QList<BrowserProfile>>("profiles");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("line");
        const QString logIn = u"请先在浏览器中登录新浪博客，再点“备份”。"_s;
        QTest::newRow("no") << QList<BrowserProfile>{firefox} << int(QMessageBox::No)
                            << QStringList{question("Firefox")} << QStringList() << logIn;
        QTest::newRow("no browser found")
            << QList<BrowserProfile>() << int(QMessageBox::Yes) << QStringList() << QStringList() << logIn;
        QTest::newRow("no login in any browser")
            << QList<BrowserProfile>{firefox, chrome} << int(QMessageBox::Yes)
            << QStringList{question("Firefox、Google Chrome")} << QStringList{"firefox", "chrome"}
            << u"在 Firefox、Google Chrome 中没有找到新浪的登录："_s + logIn;
    }
    void noLoginLeavesOneLine()
    {
        QFETCH(QList<BrowserProfile>, profiles);
        QFETCH(int, answer);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, reads);
        QFETCH(QString, line);
        ClosedService service;
        service.blog.publish(3);
        Browsers browsers(profiles, {{"elsewhere", goodLogin}});
        LoginWindow window(service, browsers);
        const BoxAnswer box(QMessageBox::StandardButton(answer), browsers);

        const QStringList lines = window.backup();
        QCOMPARE(box.texts, texts);
        QCOMPARE(browsers.reads, reads);
        QCOMPARE(lines.last(), line);
        QCOMPARE(lines.filter("备份失败：").size(), 1);
        QVERIFY(lines.at(lines.size() - 2).startsWith("备份失败："));
        QCOMPARE(service.listCookies(), QList<QByteArray>{""});
        QCOMPARE(ReadProfileString(window.root.filePath("config.ini"), "testblog", "lastURL"), QString());
        QVERIFY(ReadLoginChoice(*LayoutFor(window.root.path(), "testblog")).isNone());
        QVERIFY(window.form->Button1->isEnabled());
        QCOMPARE(window.savedPages(), QStringList());
    }

    // A remembered source is read before the run, with no question: its login opens the blog;
    // an expired one gets the line to log in again; one that cannot be read stops the click
    // before anything is made or asked.
    void theRememberedSource_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("login");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("listRequests");
        QTest::newRow("a browser's login") << QByteArray("cookiesFromBrowser=firefox") << goodLogin
                                           << QStringList{"firefox"} << u"备份完成！"_s << 2 + 1;
        QTest::newRow("an expired login")
            << QByteArray("cookiesFromBrowser=firefox") << expiredLogin << QStringList{"firefox"}
            << u"请在浏览器中重新登录新浪博客，再点“备份”。"_s << 1;
        QTest::newRow("an expired cookie file")
            << QByteArray("cookies=/home/a/cookies.txt") << expiredLogin << QStringList{"/home/a/cookies.txt"}
            << u"请在浏览器中重新登录新浪博客，把登录重新导出到 /home/a/cookies.txt，再点“备份”。"_s << 1;
        QTest::newRow("a cookie file that cannot be read")
            << QByteArray("cookies=/gone/cookies.txt") << QByteArray() << QStringList{"/gone/cookies.txt"}
            << u"备份失败：/gone/cookies.txt 中没有新浪的登录。"_s << 0;
    }
    void theRememberedSource()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, login);
        QFETCH(QStringList, reads);
        QFETCH(QString, line);
        QFETCH(int, listRequests);
        ClosedService service;
        service.blog.publish(5);
        Browsers browsers({firefox, chromium});
        if (!login.isEmpty())
            browsers.logins[reads.first()] = login;
        LoginWindow window(service, browsers);
        const BoxAnswer box(QMessageBox::Yes, browsers);
        const QByteArray config = "[testblog]\r\n" + section + "\r\n";
        writeBytes(window.root.filePath("config.ini"), config);

        const QStringList lines = window.backup();
        QCOMPARE(lines.last(), line);
        QCOMPARE(box.texts, QStringList());
        QCOMPARE(browsers.searches, 0);
        QCOMPARE(browsers.reads, reads);
        QCOMPARE(service.listCookies().size(), listRequests);
        for (const QByteArray &cookie : service.listCookies())
            QCOMPARE(cookie, login);
        if (listRequests == 0) {
            QCOMPARE(service.server.requestCount(), 0);
            QVERIFY(!QFileInfo::exists(window.root.filePath("testblog")));
        }
        QVERIFY(window.config().startsWith(config));
    }

    // A blog open to visitors: the run goes as it always did, and no browser is looked for or read.
    void aBlogOpenToVisitorsReadsNoBrowser()
    {
        ClosedService service;
        service.open = true;
        service.blog.publish(2);
        Browsers browsers({firefox}, {{"firefox", goodLogin}});
        LoginWindow window(service, browsers);
        const BoxAnswer box(QMessageBox::Yes, browsers);
        const QStringList lines = window.backup();
        QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
        QCOMPARE(window.savedPages().size(), 2);
        QCOMPARE(box.texts, QStringList());
        QCOMPARE(browsers.searches, 0);
        QCOMPARE(browsers.reads, QStringList());
        QCOMPARE(window.config(), "[testblog]\r\n" + window.stopLine() + window.checkedLine());
    }
};

QTEST_MAIN(TestLoginWindow)
#include "tst_login_window.moc"
