// profile_writer PATH SECTION COUNT: writes COUNT keys (k0, k1, ...) into one section of a
// config.ini, one write at a time, as a run stores its stop address. Two of them at once show
// whether a write can lose another program's.
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const int count = args[3].toInt();
    for (int i = 0; i < count; ++i) {
        const quelmark::Status written = quelmark::WriteProfileString(args[1], args[2], QStringLiteral("k%1").arg(i),
                                                                      QStringLiteral("v%1").arg(i));
        if (!written) {
            std::fprintf(stderr, "%s\n", qPrintable(written.error()));
            return 1;
        }
    }
    return 0;
}
