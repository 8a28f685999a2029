// Backs up the synthetic blog with the e-book on, in the forms a checker must pass: the hostile
// titles and markup without pictures, the same with every form of picture backed up, and the
// service's later markup. Prints the path of each book, one a line; the folders stay for the
// checker (it removes them).
#include "BackupRig.h"
#include "BlogChoices.h"
#include "ProfileFile.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const SyntheticBlog::Options forms[] = {
        {.pageSize = 5, .readerMarkup = true},
        {.pageSize = 5, .pictures = true, .readerMarkup = true},
        {.pageSize = 5, .laterMarkup = true},
    };
    for (const SyntheticBlog::Options &form : forms) {
        BackupRig rig(form);
        rig.blog.publish(24);
        rig.blog.retitle(23, QStringLiteral("100% <i>真</i> & 假 #1 <script>x</script>"));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        if (!layout || !StoreBlogChoice(*layout, Choice::Epub, true)
            || !StoreBlogChoice(*layout, Choice::Images, form.pictures))
            return 1;
        const QStringList lines = rig.backup();
        if (!lines.filter(QStringLiteral("电子书")).isEmpty() || !lines.contains(QStringLiteral("备份完成！"))) {
            std::fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
            return 1;
        }
        rig.root.setAutoRemove(false);
        std::printf("%s/testblog/testblog.epub\n", qPrintable(rig.root.path()));
    }
    return 0;
}
