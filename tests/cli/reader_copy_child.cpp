// reader_copy_child ROOT USER BASE COPY: brings one reader copy (catalogue, links, epub or
// wordpress) of the backup of USER under ROOT up to date from what is on disk, in a process of its
// own (so that a test can bound its threads, or kill it while it writes), and prints its log
// lines. Exit 0 when it was made, 1 when not, 2
// for a wrong call.
#include "Catalogue.h"
#include "EpubBook.h"
#include "LocalLinks.h"
#include "WordpressExport.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quelmark;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const Result<BackupLayout> layout = LayoutFor(args[1], args[2]);
    if (!layout)
        return 2;
    const ServiceHosts hosts(args[3]);
    QStringList lines;
    if (args[4] == QLatin1String("catalogue")) {
        if (const Status made = RefreshCatalogue(*layout); !made)
            lines.append(made.error());
    } else if (args[4] == QLatin1String("links")) {
        BlogChoices choices;
        choices.localLinks = true;
        if (const Status linked = RefreshLocalLinks({*layout, choices, hosts, args[3], true, nullptr}); !linked)
            lines.append(linked.error());
    } else if (args[4] == QLatin1String("epub")) {
        if (const Status made = RefreshEpub(*layout, hosts, args[3], true); !made)
            lines.append(made.error());
    } else if (args[4] == QLatin1String("wordpress")) {
        if (const Status made = RefreshWordpress(*layout, args[3]); !made)
            lines.append(made.error());
    } else {
        return 2;
    }
    for (const QString &line : lines)
        std::printf("%s\n", line.toUtf8().constData());
    return lines.isEmpty() ? 0 : 1;
}
