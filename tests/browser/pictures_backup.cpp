// Backs up a synthetic blog with pictures (its oldest article shows every form of picture, and
// all of them arrive) into a new folder, stops the fake service, and prints the folder, for a
// browser to open the backup from disk with no service behind it.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString root;
    {
        BackupRig rig({.pageSize = 5, .pictures = true});
        rig.blog.publish(1);
        if (!WriteProfileString(rig.root.filePath("config.ini"), "testblog", "images", "1").ok())
            return 1;
        const QStringList lines = rig.backup();
        if (lines.filter(QStringLiteral("图片下载失败")).size() != 0 || !lines.contains(QStringLiteral("备份完成！"))) {
            std::fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
            return 1;
        }
        rig.root.setAutoRemove(false);
        root = rig.root.path();
    }
    std::printf("%s\n", qPrintable(root));
    return 0;
}
