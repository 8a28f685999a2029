// Closes the window while a backup is under way on a slow fake service, through the program's own
// message loop and exit. The test around it checks that the process ends promptly and cleanly.
#include "BackupRig.h"
#include "TForm1.h"

#include <QTest>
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
    s.appPath = rig.root.path();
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
    // Close once some articles are saved and more are on their way.
    QTimer::singleShot(1500, [&] { form.close(); });
    return RunWindow(app, form);
}
