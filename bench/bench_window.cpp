// The window program backing up one blog, timed as its user sees it: from the click on the
// Backup button to the stop address in config.ini and the button enabled again (seen the moment
// the button is enabled, not at a timer's next look). Prints "wall_s=..." and the connections
// the fake service saw are in its own figures.
//   bench_window BASE FOLDER USER
#include "ProcessStartup.h"
#include "ProfileFile.h"
#include "TForm1.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// Calls its function on every change of the watched widget's enabled state.
class ButtonWatch : public QObject {
public:
    explicit ButtonWatch(std::function<void()> changed) : changed(std::move(changed)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed;
};

}  // namespace

int main(int argc, char *argv[])
{
    static_cast<void>(quelmark::StartProcess());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_window BASE FOLDER USER\n");
        return 2;
    }
    quelmark::ApplySkin(app);
    quelmark::FormSettings settings = quelmark::DefaultFormSettings();
    settings.service.baseAddress = QString::fromLocal8Bit(argv[1]);
    settings.backupRoot = QString::fromLocal8Bit(argv[2]);
    settings.programFolder = settings.backupRoot;
    const QString user = QString::fromLocal8Bit(argv[3]);
    QFile(settings.backupRoot + QStringLiteral("/idhttp.txt")).open(QIODevice::WriteOnly);  // no start-up request
    quelmark::TForm1 form(settings);
    form.show();
    QTest::keyClicks(form.Edit1, user);

    // The program's own event loop runs the window, as for its user. The end is looked for the
    // moment the button is enabled again (the run's last step), and by a timer that gives up.
    QElapsedTimer timer;
    bool done = false;
    double wall = 0;
    const QString config = settings.backupRoot + QStringLiteral("/config.ini");
    auto lookForTheEnd = [&] {
        if (done)
            return;
        if (form.Button1->isEnabled()
            && !quelmark::ReadProfileString(config, user, QStringLiteral("lastURL")).isEmpty()) {
            wall = double(timer.nsecsElapsed()) / 1e9;
            done = true;
            app.quit();
        } else if (timer.elapsed() > 600'000) {
            app.quit();
        }
    };
    ButtonWatch watch(lookForTheEnd);
    form.Button1->installEventFilter(&watch);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, lookForTheEnd);
    QTimer::singleShot(0, [&] {
        timer.start();
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        check.start(5);
    });
    app.exec();
    const QString last = form.Memo1->toPlainText().section(QLatin1Char('\n'), -1);
    std::printf("wall_s=%.3f finished=%d last_line=%s\n", wall, int(done), last.toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(done ? 0 : 1);  // threads of the run may still be logging to the window
}
