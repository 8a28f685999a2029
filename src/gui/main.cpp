#include "DetachedThread.h"
#include "TForm1.h"

#include <QApplication>
#include <QFile>

#include <cstdlib>
#include <curl/curl.h>

int main(int argc, char *argv[])
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    QFile skin(QStringLiteral(":/skin.qss"));
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));

    quelmark::TForm1 Form1(quelmark::DefaultFormSettings());
    Form1.show();
    const int code = app.exec();
    // Closing the window ends any run under way: its threads end with the process. Every page
    // and index write has reached its file, and config.ini is only ever replaced whole.
    if (quelmark::RunningThreads() > 0)
        std::_Exit(code);
    return code;
}
