// The real window pointed at a given service base and backup folder, for screenshots and manual
// trials against the fake service: window_demo BASE FOLDER.
#include "ProcessStartup.h"
#include "TForm1.h"

int main(int argc, char *argv[])
{
    static_cast<void>(quelmark::StartProcess());  // before any thread starts; a failure shows in every request
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    quelmark::ApplySkin(app);
    quelmark::FormSettings settings = quelmark::DefaultFormSettings();
    settings.service.baseAddress = QString::fromLocal8Bit(argv[1]);
    settings.backupRoot = QString::fromLocal8Bit(argv[2]);
    settings.programFolder = settings.backupRoot;
    quelmark::TForm1 Form1(settings);
    return quelmark::RunWindow(app, Form1);
}
