// backup_child ROOT USER ORIGIN: one whole run of the rigs' kind in a process of its own (so that
// a test can give it limits of its own, such as a file-size bound), its log lines on standard
// output, one a line.
#include "BackupRig.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    using namespace quelmark::test;
    for (const QString &line : runBackup(args[1], args[2], BackupRig::serviceAt(args[3])))
        std::printf("%s\n", line.toUtf8().constData());
    return 0;
}
