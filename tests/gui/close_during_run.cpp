// Closes the window while a backup is under way on a slow fake service, through the program's own
// message loop and exit. The test around it checks that the process ends promptly and cleanly.
#include "BackupRig.h"
#include "TForm1.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ApplySkin(app);
    BackupRig rig({.pageSize = 5, .delayMs = 300});
    rig.blog.publish(40);
    writeBytes(rig.root.filePath("idhttp.txt"), "");
    FormSettings s;
    s.backupRoot = rig.root.path();
    s.homePage = QStringLiteral("http://maker.example/");
    s.service = rig.service();
    TForm1 form(s);
    rig.root.setAutoRemove(false);
    std::printf("%s\n", qPrintable(rig.root.path()));
    std::fflush(stdout);
    QTimer::singleShot(100, [&] {
        QTest::keyClicks(form.Edit1, QStringLiteral("testblog"));
        QTest::mouseClick(form.Button1, Qt::LeftButton);
    });
    // Close as soon as the first article is in the log (its page is on disk by then), while the
    // walk is still on its first list pages and most articles are still to come.
    const int notes = form.Memo1->document()->blockCount();
    QObject::connect(form.Memo1, &QPlainTextEdit::textChanged, &form, [&] {
        if (form.Memo1->document()->blockCount() > notes)
            form.close();
    });
    return RunWindow(app, form);
}
