// Backs up the synthetic blog with the e-book on, in the forms a checker must pass: the hostile
// titles and markup without pictures, the same with every form of picture backed up, and the
// service's later markup, and the worst a saved page or picture on disk can be (bytes that are no
// UTF-8, nesting no reader takes, pictures cut off). Prints the path of each book, one a line; the folders stay for the
// checker (it removes them).
#include "BackupRig.h"
#include "BlogChoices.h"
#include "ProfileFile.h"
#include "SavedArticles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace quelmark;
using namespace quelmark::test;

namespace {

// Saved pages and pictures rewritten on disk as a reader's worst: each page the head of its own
// (the heading block) and one of these bodies, each picture cut off after a few bytes.
bool spoil(const BackupLayout &layout)
{
    const QByteArray bodies[] = {
        "<p>a\xff\xfe b \xed\xa0\x80 c \xc3</p>\x00<p>\xe4\xb8</p>",
        QByteArray("<div>").repeated(100000) + "deep",
        QByteArray("<table><tr><td>").repeated(200) + "deep",
        "<p>x<embed src=\"http://e.invalid/f.swf\">y<svg onload=\"alert(1)\"><circle/></svg><math><mi>m</mi></math>"
        "<base href=\"http://e.invalid/\"><a href=\"data:text/html,x\">d</a><img src=\"data:image/png;base64,AA\">"
        "<img srcset=\"http://e.invalid/s.jpg 2x\"><p style=\"background:url(http://e.invalid/b.png)\">s</p>",
        "",
    };
    const QList<SavedArticle> saved = SavedArticles(layout);
    const QDateTime later = QDateTime::currentDateTime().addSecs(2);  // newer than the book
    for (qsizetype k = 0; k < saved.size() && k < qsizetype(std::size(bodies)); ++k) {
        QFile page(layout.articleFolder() + QLatin1Char('/') + saved[k].fileName());
        if (!page.open(QIODevice::ReadWrite))
            return false;
        QByteArray bytes = page.readAll();
        const qsizetype body = bytes.indexOf("<div id=\"sina_keyword_ad_area2\"");
        bytes = body < 0
            ? QByteArray()
            : bytes.first(body) + "<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">" + bodies[k];
        if (!page.resize(0) || page.write(bytes) != bytes.size()
            || !page.setFileTime(later, QFileDevice::FileModificationTime))
            return false;
    }
    const QString pictures = layout.imageFolder();
    for (const QString &name : QDir(pictures).entryList(QDir::Files)) {
        QFile picture(pictures + QLatin1Char('/') + name);
        if (!picture.open(QIODevice::ReadWrite) || !picture.resize(11)
            || !picture.setFileTime(later, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const SyntheticBlog::Options forms[] = {
        {.pageSize = 5, .readerMarkup = true},
        {.pageSize = 5, .pictures = true, .readerMarkup = true},
        {.pageSize = 5, .laterMarkup = true},
        {.pageSize = 5, .pictures = true},  // then spoiled on disk
    };
    for (const SyntheticBlog::Options &form : forms) {
        const bool spoiled = &form == &forms[std::size(forms) - 1];
        BackupRig rig(form);
        rig.blog.publish(24);
        rig.blog.retitle(23, QStringLiteral("100% <i>真</i> & 假 #1 <script>x</script>"));
        const Result<BackupLayout> layout = LayoutFor(rig.root.path(), QStringLiteral("testblog"));
        if (!layout || !StoreBlogChoice(*layout, Choice::Epub, true)
            || !StoreBlogChoice(*layout, Choice::Images, form.pictures))
            return 1;
        QStringList lines = rig.backup();
        if (spoiled) {
            if (!spoil(*layout))
                return 1;
            lines = rig.backup();
        }
        if (!lines.filter(QStringLiteral("电子书")).isEmpty() || lines.isEmpty()
            || !lines.last().startsWith(QStringLiteral("备份完成"))) {  // its hostile pictures fail
            std::fprintf(stderr, "%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
            return 1;
        }
        rig.root.setAutoRemove(false);
        std::printf("%s/testblog/testblog.epub\n", qPrintable(rig.root.path()));
    }
    return 0;
}
