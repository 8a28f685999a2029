#include "ProcessStartup.h"
#include "TForm1.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    static_cast<void>(quelmark::StartProcess());  // before any thread starts; a failure shows in every request
    QApplication app(argc, argv);
    quelmark::ApplySkin(app);
    quelmark::TForm1 Form1(quelmark::DefaultFormSettings());
    return quelmark::RunWindow(app, Form1);
}
