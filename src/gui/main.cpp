#include "Process.h"
#include "TForm1.h"

#include <QApplication>


int main(int argc, char *argv[])
{
    quelmark::InitProcess();  // before any thread starts
    QApplication app(argc, argv);
    quelmark::ApplySkin(app);
    quelmark::TForm1 Form1(quelmark::DefaultFormSettings());
    return quelmark::RunWindow(app, Form1);
}
