// The real window pointed at a given service base and backup folder, for screenshots and manual
// trials against the fake service: window_demo BASE FOLDER.
#include "AllocatorTuning.h"
#include "TForm1.h"

#include <curl/curl.h>

int main(int argc, char *argv[])
{
    quelmark::TuneAllocatorForManyThreads();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    quelmark::ApplySkin(app);
    quelmark::FormSettings settings = quelmark::DefaultFormSettings();
    settings.service.baseAddress = QString::fromLocal8Bit(argv[1]);
    settings.appPath = QString::fromLocal8Bit(argv[2]);
    settings.programFolder = settings.appPath;
    quelmark::TForm1 Form1(settings);
    return quelmark::RunWindow(app, Form1);
}
