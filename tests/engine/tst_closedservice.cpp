#include "BackupLayout.h"
#include "BackupRig.h"
#include "BlogChoices.h"

#include <QDirIterator>
#include <QTest>

using namespace quelmark;
using namespace quelmark::test;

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

// A blog on the stand-in: its articles name their pictures on the picture host.
void serveAsTheService(BackupRig &rig)
{
    rig.hosts = {"blog.sina.com.cn", "control.blog.sina.com.cn", "s1.sinaimg.cn"};
    const QByteArray port = QByteArray::number(rig.server.port());
    rig.tamper = [port](const Request &r, Reply &reply) {
        if (kindOf(r) == Kind::Article)
            reply.body.replace("http://blog.sina.com.cn:" + port + "/pics/", "http://s1.sinaimg.cn:" + port + "/pics/");
    };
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
            if (host == "blog.sina.com.cn:" + port) {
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
        QCOMPARE(toTheService, 1 + 2 + 3);  // the home page, two list pages, three articles
        QCOMPARE(pictures, 3 * 2);
        QCOMPARE(filesHoldingTheLogin(rig.root.path()), QStringList());
        QCOMPARE(rig.articleFiles().size(), 3);
    }
};

QTEST_GUILESS_MAIN(TestClosedService)
#include "tst_closedservice.moc"
