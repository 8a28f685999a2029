#include "AllocatorTuning.h"
#include "TForm1.h"

#include <QApplication>

#include <curl/curl.h>

int main(int argc, char *argv[])
{
    quelmark::TuneAllocatorForManyThreads();
    curl_global_init(CURL_GLOBAL_DEFAULT);  // before any thread starts
    QApplication app(argc, argv);
    quelmark::ApplySkin(app);
    quelmark::TForm1 Form1(quelmark::DefaultFormSettings());
    return quelmark::RunWindow(app, Form1);
}
