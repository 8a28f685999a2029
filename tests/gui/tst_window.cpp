#include "LoopbackServer.h"
#include "TForm1.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// Whether the marker file beside the program turns the start-up request off.
enum class StartUpRequest { sent, off };

// The window over a backup folder of its own, shown.
struct Window {
    explicit Window(const QString &home, StartUpRequest request = StartUpRequest::sent)
    {
        // The marker has to be on disk before the form is built, or the form could send its
        // request first.
        if (request == StartUpRequest::off)
            writeBytes(root.filePath("idhttp.txt"), "");
        FormSettings s;
        s.backupRoot = root.path();
        s.homePage = home;
        s.feedbackPage = QStringLiteral("http://feedback.example/");
        // The service and the maker's page share one address, so a run asks for /home/ followed by
        // the user name.
        s.service.baseAddress = home;
        s.openLink = [this](const QUrl &url) { opened.append(url); };
        form = std::make_unique<TForm1>(s);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // Declared before the form and so destroyed after it: the folder outlives the window that uses
    // it.
    QTemporaryDir root;
    std::unique_ptr<TForm1> form;
    QList<QUrl> opened;
};

QStringList memoLines(const TForm1 &form) { return form.Memo1->toPlainText().split(QLatin1Char('\n')); }

}  // namespace

class TestWindow : public QObject {
    Q_OBJECT
    LoopbackServer server{[](const Request &) { return Reply::ok("maker"); }};
    QString home() const { return server.origin() + "/home/"; }

private slots:
    void init() { server.clearRequests(); }

    void controlsAsDesigned()
    {
        Window w(home());
        TForm1 &f = *w.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Quelmark V1.3 By Dorvin"));
        QCOMPARE(f.size(), QSize(455, 267));
        QCOMPARE(f.Memo1->geometry(), QRect(0, 0, 455, 229));
        QCOMPARE(f.Label1->geometry(), QRect(1, 243, 48, 13));
        // The edit box and the button share a centre line: 239 + 21 / 2 and 237 + 25 / 2 are both
        // 249.5.
        QCOMPARE(f.Edit1->geometry(), QRect(53, 239, 75, 21));
        QCOMPARE(f.Button1->geometry(), QRect(132, 237, 57, 25));
        QCOMPARE(f.LinkLabel1->geometry(), QRect(256, 245, 194, 17));
        QCOMPARE(f.Label1->text(), QStringLiteral("用户名："));
        QCOMPARE(f.Button1->text(), QStringLiteral("备份"));
        QCOMPARE(f.Edit1->text(), QString());
        QCOMPARE(f.LinkLabel1->text(),
                 QStringLiteral("我的博客：<a href=\"%1?key=Vostrel\" target=\"_blank\">%1</a>").arg(home()));
        // family() gives the name asked for, so this holds on a system without Tahoma too.
        QCOMPARE(f.font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(f.font().pixelSize(), 11);
        QCOMPARE(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(f.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(f.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QVERIFY(!f.Memo1->isReadOnly());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void skinFromTheResources()
    {
        ApplySkin(*qApp);
        QVERIFY(qApp->styleSheet().contains("QPushButton#Button1"));
        QVERIFY(!qApp->windowIcon().isNull());
        Window w(home());
        // The skin paints the button: its background comes from the style sheet's gradient.
        const QImage button = w.form->Button1->grab().toImage();
        const QColor middle = button.pixelColor(button.width() / 2, 2);
        // A plain grey button has red and blue about equal, say 240 and 240, and fails the margin
        // of 40.
        QVERIFY2(middle.blue() > middle.red() + 40, qPrintable(middle.name()));
        // The style sheet belongs to the application and would otherwise colour the windows of
        // later tests.
        qApp->setStyleSheet(QString());
    }

    void tabOrder()
    {
        Window w(home());
        TForm1 &f = *w.form;
        // Without an active window focusWidget() is null, and the key clicks would have no target.
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.Memo1->setFocus();
        // The memo is the starting point because it is editable: a plain text edit by default
        // takes Tab as text, and here it has to pass the focus on.
        QWidget *expected[] = {f.Button1, f.Edit1, f.LinkLabel1};
        for (QWidget *next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void sixNoteLinesAndTheStartUpRequest()
    {
        Window w(home());
        QCOMPARE(
            memoLines(*w.form),
            (QStringList{">凭博主的登录，私有文章也会备份。", ">含有中文的用户名，请以IE地址栏中的字符串作为准。",
                         ">暂时不支持备份相册。",
                         ">程序会自动从上一次备份的基础上备份新的文章，如果想全部重新备份，请删掉配置文件config.ini。",
                         ">问题反馈：http://feedback.example/", QString(38, QLatin1Char('='))}));
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.requests()[0].header("Referer"), (home() + "?key=Quelmark").toLatin1());
    }

    void markerFileTurnsTheStartUpRequestOff()
    {
        Window w(home(), StartUpRequest::off);
        QCOMPARE(memoLines(*w.form).size(), 6);
        QCOMPARE(server.requestCount(), 0);
    }

    void backupFolderIsNamedWhenItIsNotTheProgramsFolder()
    {
        // Built without Window, which has one folder for both. Here the marker lies in the program
        // folder and the backup root has none, so a form that looked in the wrong one would send
        // its request.
        QTemporaryDir program, data;
        writeBytes(program.filePath("idhttp.txt"), "");
        FormSettings s;
        s.backupRoot = data.path();
        s.programFolder = program.path();
        s.homePage = home();
        TForm1 form(s);
        const QStringList lines = memoLines(form);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[6], ">备份和配置文件保存在：" + data.path());
        QCOMPARE(server.requestCount(), 0);  // the marker file is looked for beside the program
    }

    void windowKeepsItsSize()
    {
        Window w(home());
        w.form->resize(800, 600);
        w.form->showMaximized();
        // A timer set now fires only after the event loop has handled what showMaximized asked
        // of the window system: by then a resize would have been made.
        bool handled = false;
        // With the form as its context the timer dies with it, so it cannot write to handled after
        // a wait that gave up.
        QTimer::singleShot(0, w.form.get(), [&] { handled = true; });
        QVERIFY(QTest::qWaitFor([&] { return handled; }, 5'000));
        QCOMPARE(w.form->size(), QSize(455, 267));
    }

    void enterAndBlankNamesStartNothing()
    {
        Window w(home(), StartUpRequest::off);
        TForm1 &f = *w.form;
        QTest::keyClicks(f.Edit1, "someone");
        QTest::keyClick(f.Edit1, Qt::Key_Return);
        QTest::keyClick(f.Edit1, Qt::Key_Enter);
        f.Edit1->setText(" \t  ");
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QVERIFY(f.Button1->isEnabled());
        // A click with a name after them starts a run, which comes after anything they started:
        // by its end, whatever they had started would have shown.
        f.Edit1->setText(QStringLiteral("later"));
        QTest::mouseClick(f.Button1, Qt::LeftButton);
        QVERIFY(!f.Button1->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return f.Button1->isEnabled(); }, 20'000));
        // The maker's page is no blog: the run fails, and a failed first run leaves no folder.
        QCOMPARE(QDir(w.root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
        const QList<Request> requests = server.requests();
        QVERIFY(!requests.isEmpty());
        // A run for the name typed first would ask for /home/someone, and one for the blanks would
        // lack the name later.
        for (const Request &r : requests)
            QVERIFY2(r.target.startsWith("/home/later"), r.target.constData());
        const QStringList lines = memoLines(f);
        // More than the six notes, or the loop below would have nothing to check.
        QVERIFY2(lines.size() > 6, qPrintable(lines.join('\n')));
        for (const QString &line : lines.mid(6))
            QVERIFY2(!line.contains("someone"), qPrintable(line));
    }

    void linkOpensTheMakersPage()
    {
        Window w(home());
        const QFontMetrics metrics(w.form->LinkLabel1->font());
        // The link starts after the plain words before it; 10 pixels further is inside its text.
        const int x = metrics.horizontalAdvance(QStringLiteral("我的博客：")) + 10;
        QTest::mouseClick(w.form->LinkLabel1, Qt::LeftButton, {}, QPoint(x, w.form->LinkLabel1->height() / 2));
        QCOMPARE(w.opened, QList<QUrl>{QUrl(home() + "?key=Vostrel")});
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
