// With the author's login, a run also reads the author's private list on the service's control
// host and saves each private article like any other: once, by its identity, whatever list it
// is on; an old article newly made private is found however far it is from the head of a list.
// Its row is a row like any other; its page says in its head that it came from the private
// list, and the catalogue marks it 私密.
#include "BackupLayout.h"
#include "BackupRig.h"
#include "BlogChoices.h"
#include "PrivateList.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

namespace {

const QByteArray sub = ".sina.com.cn\tTRUE\t/\tFALSE\t0\tSUB\t_2A25PrivateSecretSub";
const QByteArray loginCookie = "SUB=_2A25PrivateSecretSub";
const QByteArray mark = "<meta name=\"quelmark-list\" content=\"private\" />";

bool isPrivateList(const Request &r) { return r.target.startsWith("/blog_rebuild/blog/controllers/articlelist.php?"); }

// How many times the catalogue's rows name the tag 私密.
int catalogueMarks(const BackupRig &rig)
{
    int marks = 0;
    const QDir data(rig.userFolder() + QStringLiteral("/catalogue"));
    for (const QString &file : data.entryList({QStringLiteral("data-*.js")}, QDir::Files))
        marks += int(readBytes(data.filePath(file)).count("\"私密\""));
    return marks;
}

// The saved pages that carry the private list's mark.
int markedPages(const BackupRig &rig)
{
    int marked = 0;
    for (const QString &file : rig.articleFiles())
        marked += readBytes(rig.userFolder() + QStringLiteral("/html/") + file).contains(mark) ? 1 : 0;
    return marked;
}

}  // namespace

class TestPrivateList : public QObject {
    Q_OBJECT
private slots:
    void uidOfTheBlog_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("firstList");
        QTest::addColumn<QString>("uid");
        const QString base = QStringLiteral("http://blog.sina.com.cn/");
        const QString scope = fixture(QStringLiteral("home-scope.html"), base, QStringLiteral("taqing"));
        const QString plain = fixture(QStringLiteral("home.html"), base, QStringLiteral("taqing"));
        const QString list = base + QStringLiteral("s/articlelist_1234567890_0_1.html");
        QTest::newRow("the name u/<uid>") << "u/2233445566" << scope << list << "2233445566";
        QTest::newRow("the home page's $uid") << "taqing" << scope << QString() << "1234567890";
        QTest::newRow("the first list page's address") << "taqing" << plain << list << "1234567890";
        QTest::newRow("$uid =") << "taqing"
                                << "<script>var $uid = '4242';</script>" << QString() << "4242";
        QTest::newRow("a script's uid:") << "taqing"
                                         << "<script>var c = {uid: '777'};</script>" << QString() << "777";
        QTest::newRow("a link's ?uid= is another blog's")
            << "taqing"
            << "<a href=\"/s/profile.php?uid=999\">他</a>" << QString() << QString();
        QTest::newRow("none") << "taqing" << plain << QString() << QString();
        QTest::newRow("u/ and no number") << "u/12ab" << QString() << QString() << QString();
    }
    void uidOfTheBlog()
    {
        QFETCH(QString, user);
        QFETCH(QString, home);
        QFETCH(QString, firstList);
        QFETCH(QString, uid);
        QCOMPARE(BlogUid(user, home, firstList), uid);
    }

    void privateListAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        const QString path
            = QStringLiteral("/blog_rebuild/blog/controllers/articlelist.php?uid=1234567890&p=2&status=5");
        QTest::newRow("the service") << "http://blog.sina.com.cn/"
                                     << "http://control.blog.sina.com.cn" + path;
        QTest::newRow("the service, https and a port") << "https://Blog.Sina.com.cn:8443/"
                                                       << "https://control.Blog.Sina.com.cn:8443" + path;
        QTest::newRow("a test server") << "http://127.0.0.1:8089/"
                                       << "http://127.0.0.1:8089" + path;
    }
    void privateListAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QCOMPARE(PrivateListAddress(base, QStringLiteral("1234567890"), 2), address);
    }

    // A blog backed up without the login, then with it, night after night: the private list is
    // read whole with the login (its own pages, nothing more), its articles saved once, marked.
    void privateArticlesWithTheLogin()
    {
        BackupRig rig({.pageSize = 5});
        rig.hosts = {"blog.sina.com.cn", "control.blog.sina.com.cn"};
        // The private list is shown to the logged-in author alone.
        rig.tamper = [](const Request &r, Reply &reply) {
            if (isPrivateList(r) && !r.header("Cookie").contains("SUB="))
                reply = Reply::ok(fixture(QStringLiteral("author-only.html")).toUtf8());
        };
        rig.blog.publish(12);
        for (const int k : {1, 10, 11})  // an old one, far from the head, and the two newest
            rig.blog.makePrivate(k);
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        QVERIFY(layout.ok());
        QVERIFY(StoreBlogChoice(*layout, Choice::Catalogue, true).ok());
        QVERIFY(StoreBlogChoice(*layout, Choice::Epub, true).ok());
        ServiceSettings withLogin = rig.service();
        withLogin.login = ServiceLogin{{sub}};

        // Without the login: the public list alone, and no request for the private one.
        QCOMPARE(rig.backup().last(), QStringLiteral("备份完成！"));
        QCOMPARE(rig.articleFiles().size(), 9);
        int privateRequests = 0;
        for (const Request &r : rig.server.requests())
            privateRequests += isPrivateList(r) ? 1 : 0;
        QCOMPARE(privateRequests, 0);

        const auto night = [&](int fetched, int privateListPages) {
            rig.server.clearRequests();
            RunSummary summary;
            const QStringList lines
                = runBackup(rig.root.path(), QStringLiteral("testblog"), withLogin, {.summary = &summary});
            QCOMPARE(lines.last(), QStringLiteral("备份完成！"));
            QCOMPARE(rig.requestsTo(QStringLiteral("/s/blog_")), fetched);
            QCOMPARE(rig.requestsTo(QStringLiteral("/s/articlelist_")), 1);
            QList<Request> listed;
            for (const Request &r : rig.server.requests()) {
                if (isPrivateList(r))
                    listed.append(r);
            }
            QCOMPARE(listed.size(), privateListPages);
            const QByteArray host = "control.blog.sina.com.cn:" + QByteArray::number(rig.server.port());
            for (int n = 0; n < listed.size(); ++n) {
                QCOMPARE(listed[n].target, rig.blog.privateListPath(n + 1).toLatin1());
                QCOMPARE(listed[n].header("Host"), host);
                QCOMPARE(listed[n].header("Cookie"), loginCookie);
            }
            QCOMPARE(summary.listPagesRead, 1 + privateListPages);
            // The catalogue and the e-book take the private articles as any other.
            QCOMPARE(summary.readerCopiesFailed, 0);
            QVERIFY(QFileInfo::exists(rig.userFolder() + QStringLiteral("/testblog.epub")));
            QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
        };
        // The login: the three private articles, numbered as the run's 1 to 3, the old one too.
        // The private list's one page, and the page after it (the service repeats its last).
        night(3, 2);
        QCOMPARE(rig.articleFiles().size(), 12);
        QCOMPARE(markedPages(rig), 3);
        QVERIFY(rig.index().endsWith(
            expectedIndexBlock("testblog", BackupRig::stamp, {rig.row(11, 1), rig.row(10, 2), rig.row(1, 3)})
                .toUtf8()));
        QCOMPARE(catalogueMarks(rig), 3);

        // An article the backup holds, made private: not fetched again, and its page stays as saved.
        rig.blog.makePrivate(5);
        night(0, 2);
        QCOMPARE(markedPages(rig), 3);

        // A new article, made private before any run met it: found on the private list.
        rig.blog.publish(1);
        rig.blog.makePrivate(12);
        night(1, 2);
        QCOMPARE(rig.articleFiles().size(), 13);
        QCOMPARE(markedPages(rig), 4);
        QCOMPARE(catalogueMarks(rig), 4);
        QVERIFY(rig.index().endsWith(expectedIndexBlock("testblog", BackupRig::stamp, {rig.row(12, 1)}).toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestPrivateList)
#include "tst_privatelist.moc"
