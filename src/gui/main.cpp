#include "ProcessStartup.h"
#include "TForm1.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Before any thread starts. Without the HTTP client no backup can be made.
    if (const quelmark::Status started = quelmark::StartProcess(); !started) {
        std::fprintf(stderr, "quelmark: %s\n", quelmark::StartProcessFailedLine(started.error()).toUtf8().constData());
        return 1;
    }
    QApplication app(argc, argv);
    quelmark::ApplySkin(app);
    quelmark::TForm1 Form1(quelmark::DefaultFormSettings());
    return quelmark::RunWindow(app, Form1);
}
