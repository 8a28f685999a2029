// What stands where a backup keeps its files: a link someone else made (a backup unpacked from
// another's archive), a named pipe, a lock left by a program killed at the wrong moment. Each run
// is quelmark-cli in a process of its own, bounded in time: a run that hangs fails its case, not
// the suite.
#include "BackupRig.h"

#include <QDirIterator>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// Far longer than a run of a few articles takes, even under a sanitizer.
constexpr int runBoundMs = 20'000;

struct Ran {
    bool finished = false;
    int code = -1;
    QStringList lines;  // standard output, then standard error
    QStringList out;    // standard output alone: the run's log, its last line the run's end
};

Ran cliRun(const BackupRig &rig, const QStringList &choices = {})
{
    QProcess p;
    p.start(QStringLiteral(QUELMARK_CLI),
            choices + QStringList{u"--base"_s, rig.origin(), u"--folder"_s, rig.root.path(), u"testblog"_s});
    Ran ran;
    ran.finished = p.waitForFinished(runBoundMs);
    if (!ran.finished) {
        p.kill();
        p.waitForFinished();
    }
    ran.code = p.exitCode();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    ran.out = out.split('\n', Qt::SkipEmptyParts);
    ran.lines = (out + QString::fromUtf8(p.readAllStandardError())).split('\n', Qt::SkipEmptyParts);
    return ran;
}

QString said(const Ran &ran) { return ran.lines.join('\n'); }

// Whether the run said line (a line that could not start a run is the program's, after its name).
bool hasLine(const Ran &ran, const QString &line)
{
    return ran.lines.contains(line) || ran.lines.contains(u"quelmark-cli: "_s + line);
}

// A case's line with its path, the backup folder, and the title and address of the article
// published after the first run (the fifth) in their places.
QString lineFor(QString line, const QString &path, const BackupRig &rig)
{
    return line.replace(u"%1"_s, path)
        .replace(u"%2"_s, rig.root.path())
        .replace(u"%3"_s, SyntheticBlog::numberedTitle(1, rig.blog.articleTitle(4)))
        .replace(u"%4"_s, rig.blog.articleAddress(4, rig.origin()));
}

// Every choice on: pictures, links between saved articles, the e-book (the catalogue is on by
// default). Every picture is served, so a whole run exits 0.
const QStringList everyChoice{u"--images"_s, u"--local-links"_s, u"--epub"_s};

SyntheticBlog::Options blogWithEverything() { return {.plainPictures = 1, .links = true}; }

// The paths of a finished backup a case names by their role.
QString resolved(const BackupRig &rig, const QString &path)
{
    const QString user = rig.userFolder();
    const auto first = [&](const QString &folder, const QStringList &patterns) {
        const QStringList names = QDir(user + '/' + folder).entryList(patterns, QDir::Files, QDir::Name);
        return names.isEmpty() ? user + '/' + folder + u"/(none)"_s : user + '/' + folder + '/' + names.first();
    };
    if (path == u"(a data file)"_s)
        return first(u"catalogue"_s, {u"data-*.js"_s});
    if (path == u"(an old page)"_s)
        return first(u"html"_s, {u"*.html"_s});
    if (path == u"(a picture)"_s)
        return first(u"images"_s, {u"*"_s});
    // The page the article published after the first run (the fifth) is about to be saved as.
    if (path == u"(the new page)"_s)
        return user + u"/html/"_s + rig.blog.fileStem(1, 4) + u".html"_s;
    return rig.root.filePath(path);
}

// Everything under folder, with its bytes (a link as where it leads).
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        contents.insert(f.filePath(),
                        f.isSymLink()    ? "-> " + f.symLinkTarget().toUtf8()
                            : f.isFile() ? readBytes(f.filePath())
                                         : QByteArray("(folder)"));
    }
    return contents;
}

// The bytes of a lock file that names a process which is gone, as the lock library writes them.
QByteArray lockOfADeadProcess()
{
    QTemporaryDir scratch;
    QLockFile mine(scratch.filePath(u"lock"_s));
    if (!mine.tryLock(0))
        qFatal("no lock file in a fresh folder");
    QByteArray bytes = readBytes(mine.fileName());
    mine.unlock();
    QProcess gone;
    gone.start(u"true"_s);
    gone.waitForStarted();
    const qint64 pid = gone.processId();
    gone.waitForFinished();
    const qsizetype end = bytes.indexOf('\n');
    return QByteArray::number(pid) + bytes.mid(end);
}

}  // namespace

class TestFilesInPlace : public QObject {
    Q_OBJECT
private slots:
    // A named pipe where a file of the backup should be: opened to read, it would wait for a
    // writer for good, holding the run and its lock, and every later run after it. It is never
    // waited on: the run ends, says which file where it cannot do without it, and leaves the
    // pipe as it found it.
    void namedPipeInAFilesPlace_data()
    {
        QTest::addColumn<QString>("path");  // under the backup folder, or a role (see resolved)
        QTest::addColumn<QString>("line");  // said, with %1 for the path and %2 for the folder
        QTest::addColumn<int>("code");
        const QString userPrefix = u"testblog/"_s;
        QTest::newRow("catalogue.html") << userPrefix + u"catalogue.html"_s
                                        << u"文章目录（catalogue.html）没有更新：%1（它不是普通文件）"_s << 1;
        QTest::newRow("catalogue/parts.js") << userPrefix + u"catalogue/parts.js"_s
                                            << u"文章目录（catalogue.html）没有更新：%1（它不是普通文件）"_s << 1;
        // Not what the catalogue's record says it wrote: the data is made again beside it.
        QTest::newRow("a catalogue data file") << u"(a data file)"_s << QString() << 0;
        QTest::newRow("links/.quelmark-index")
            << userPrefix + u"links/.quelmark-index"_s
            << u"文章之间的链接没有全部更新：1 个转向页没有写成，下次备份时再试：%1（它不是普通文件）"_s << 1;
        QTest::newRow("an old saved page")
            << u"(an old page)"_s << u"电子书中缺了一篇文章：%1（它不是普通文件）"_s << 1;
        // The book shows its place as a picture not saved.
        QTest::newRow("a picture") << u"(a picture)"_s << QString() << 0;
        QTest::newRow("the index page") << userPrefix + u"testblog.html"_s
                                        << u"备份失败：无法打开索引页 %1（它不是普通文件）"_s << 1;
        QTest::newRow("the run records") << userPrefix + u".quelmark-saved"_s
                                         << u"备份失败：无法读取已保存文章的记录 %1（它不是普通文件）"_s << 1;
        // Replaced whole, as every book is: the pipe is never opened, the new book takes its place.
        QTest::newRow("the e-book") << userPrefix + u"testblog.epub"_s << QString() << 0;
        // Nothing can be read from it: the run is a first one, and cannot keep where it got to.
        QTest::newRow("config.ini") << u"config.ini"_s << u"备份失败：Unable to write to %1"_s << 1;
        QTest::newRow("config.ini.lock") << u"config.ini.lock"_s << u"无法在 %2 中建立锁文件。"_s << 1;
        QTest::newRow(".quelmark.lock") << userPrefix + u".quelmark.lock"_s
                                        << u"“testblog”的另一个备份正在进行，请等它完成。"_s << 3;
    }
    void namedPipeInAFilesPlace()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(int, code);
        BackupRig rig(blogWithEverything());
        rig.blog.publish(4);
        const Ran first = cliRun(rig, everyChoice);
        QVERIFY2(first.finished && first.code == 0, qPrintable(said(first)));

        const QString pipe = resolved(rig, path);
        QVERIFY2(!QFileInfo::exists(pipe) || QFile::remove(pipe), qPrintable(pipe));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        rig.blog.publish(1);
        const Ran later = cliRun(rig);
        QVERIFY2(later.finished, qPrintable(u"the run hung: "_s + said(later)));
        QVERIFY2(later.code == code, qPrintable(u"exit %1: "_s.arg(later.code) + said(later)));
        if (!line.isEmpty()) {
            const QString expected = lineFor(line, pipe, rig);
            QVERIFY2(hasLine(later, expected), qPrintable(expected + u"\nnot in\n"_s + said(later)));
        }
        struct stat st {};
        QVERIFY(::lstat(QFile::encodeName(pipe).constData(), &st) == 0);
        if (path.endsWith(u".epub"_s))
            QVERIFY(S_ISREG(st.st_mode) && readBytes(pipe).startsWith("PK"));  // the new book took its place
        else
            QVERIFY(S_ISFIFO(st.st_mode));
    }

    // A link someone else made, where a file of the backup should be, leading to a file outside
    // it: that file is never written, replaced, read into the backup or removed, and the link
    // stays. The run says which file it could not use.
    void linkInAFilesPlace_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");  // with %1 for the path and %2 for the folder
        QTest::addColumn<int>("code");
        const QString userPrefix = u"testblog/"_s;
        QTest::newRow("catalogue.html") << userPrefix + u"catalogue.html"_s
                                        << u"文章目录（catalogue.html）没有更新：%1（它是符号链接）"_s << 1;
        QTest::newRow("catalogue/parts.js")
            << userPrefix + u"catalogue/parts.js"_s << u"文章目录（catalogue.html）没有更新：%1（它是符号链接）"_s << 1;
        QTest::newRow("a catalogue data file") << u"(a data file)"_s << QString() << 0;
        QTest::newRow("links/.quelmark-index")
            << userPrefix + u"links/.quelmark-index"_s
            << u"文章之间的链接没有全部更新：1 个转向页没有写成，下次备份时再试：%1（它是符号链接）"_s << 1;
        QTest::newRow("the e-book") << userPrefix + u"testblog.epub"_s << u"电子书没有写成：%1，它是符号链接"_s << 1;
        QTest::newRow("an old saved page") << u"(an old page)"_s << u"电子书中缺了一篇文章：%1（它是符号链接）"_s << 1;
        QTest::newRow("the index page") << userPrefix + u"testblog.html"_s
                                        << u"备份失败：无法打开索引页 %1（它是符号链接）"_s << 1;
        QTest::newRow("a new page's name")
            << u"(the new page)"_s << u"%3 保存失败：%4（无法新建文件 %1（它是符号链接））"_s << 1;
        QTest::newRow("the run records") << userPrefix + u".quelmark-saved"_s
                                         << u"备份失败：无法读取已保存文章的记录 %1（它是符号链接）"_s << 1;
        QTest::newRow("config.ini") << u"config.ini"_s << u"备份失败：Unable to write to %1"_s << 1;
        QTest::newRow("config.ini.lock") << u"config.ini.lock"_s << u"无法在 %2 中建立锁文件。"_s << 1;
        QTest::newRow(".quelmark.lock") << userPrefix + u".quelmark.lock"_s
                                        << u"“testblog”的另一个备份正在进行，请等它完成。"_s << 3;
    }
    void linkInAFilesPlace()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(int, code);
        BackupRig rig(blogWithEverything());
        rig.blog.publish(4);
        const Ran first = cliRun(rig, everyChoice);
        QVERIFY2(first.finished && first.code == 0, qPrintable(said(first)));

        QTemporaryDir outside;
        const QString victim = outside.filePath(u"victim.txt"_s);
        writeBytes(victim, "the user's own file\n");
        const QString link = resolved(rig, path);
        QVERIFY2(!QFileInfo::exists(link) || QFile::remove(link), qPrintable(link));
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        QVERIFY(QFile::link(victim, link));
        const QMap<QString, QByteArray> before = contentsOf(outside.path());
        rig.blog.publish(1);
        const Ran later = cliRun(rig);
        QVERIFY2(later.finished, qPrintable(u"the run hung: "_s + said(later)));
        QVERIFY2(later.code == code, qPrintable(u"exit %1: "_s.arg(later.code) + said(later)));
        if (!line.isEmpty()) {
            const QString expected = lineFor(line, link, rig);
            QVERIFY2(hasLine(later, expected), qPrintable(expected + u"\nnot in\n"_s + said(later)));
        }
        QCOMPARE(contentsOf(outside.path()), before);
        QCOMPARE(QFileInfo(link).symLinkTarget(), victim);
        // Nothing of the user's file went into the backup.
        for (const auto &[file, bytes] : contentsOf(rig.root.path()).asKeyValueRange()) {
            if (QFileInfo(file).isSymLink())
                continue;
            QVERIFY2(!bytes.contains("the user's own file"), qPrintable(file));
        }
    }

    // A folder of the backup that is a link is the user's own layout (the pictures on another
    // disk, say): it is followed, the backup is whole in it, and of the files already there only
    // the backup's own are ever replaced or removed.
    void linkedFoldersAreTheUsersLayout_data()
    {
        QTest::addColumn<QString>("folder");  // in the blog's folder; empty for that folder itself
        QTest::newRow("the blog's folder") << QString();
        QTest::newRow("html") << u"html"_s;
        QTest::newRow("images") << u"images"_s;
        QTest::newRow("links") << u"links"_s;
        QTest::newRow("catalogue") << u"catalogue"_s;
    }
    void linkedFoldersAreTheUsersLayout()
    {
        QFETCH(QString, folder);
        BackupRig rig(blogWithEverything());
        QTemporaryDir elsewhere;
        // Files of the user's that look like the backup's own by their names.
        const QMap<QString, QByteArray> theirs{{u"data-important.csv"_s, "a,b\n"},
                                               {u"text-notes.txt"_s, "notes\n"},
                                               {u"data-000007.js"_s, "var mine = 1;\n"},
                                               {u"text-000008.js"_s, "var theirs = 2;\n"}};
        for (const auto &[name, bytes] : theirs.asKeyValueRange())
            writeBytes(elsewhere.filePath(name), bytes);
        const QString linked = folder.isEmpty() ? rig.userFolder() : rig.userFolder() + '/' + folder;
        QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
        QVERIFY(QFile::link(elsewhere.path(), linked));

        rig.blog.publish(3);
        const Ran first = cliRun(rig, everyChoice);
        QVERIFY2(first.finished && first.code == 0, qPrintable(said(first)));
        rig.blog.publish(7);
        const Ran later = cliRun(rig);
        QVERIFY2(later.finished && later.code == 0, qPrintable(said(later)));
        // The catalogue made again from nothing, as after a damaged record.
        QVERIFY(QFile::remove(rig.userFolder() + u"/catalogue/parts.js"_s));
        rig.blog.publish(1);
        const Ran again = cliRun(rig);
        QVERIFY2(again.finished && again.code == 0, qPrintable(said(again)));

        QCOMPARE(again.lines.last(), u"备份完成！"_s);
        QCOMPARE(rig.articleFiles().size(), 11 + (folder == u"html"_s ? theirs.size() : 0));
        QVERIFY(QFileInfo(linked).isSymLink());
        QVERIFY2(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).size() > theirs.size(),
                 "the backup's files went into the folder the link leads to");
        for (const auto &[name, bytes] : theirs.asKeyValueRange())
            QCOMPARE(readBytes(elsewhere.filePath(name)), bytes);
    }

    // A stale lock is removed under a second lock file, "<lock>.rmlock"; a program killed while
    // it removes one leaves both behind. A lock whose program is gone is taken at once, however
    // the guard was left; a guard that a living program holds is respected.
    void lockLeftByAKillDuringItsRemoval_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::addColumn<QByteArray>("guard");  // what the guard holds
        QTest::newRow("the blog's lock, an empty guard") << u"testblog/.quelmark.lock"_s << QByteArray();
        QTest::newRow("the blog's lock, a guard of a dead program")
            << u"testblog/.quelmark.lock"_s << lockOfADeadProcess();
        QTest::newRow("config.ini.lock, an empty guard") << u"config.ini.lock"_s << QByteArray();
    }
    void lockLeftByAKillDuringItsRemoval()
    {
        QFETCH(QString, lock);
        QFETCH(QByteArray, guard);
        BackupRig rig(blogWithEverything());
        rig.blog.publish(2);
        QVERIFY(QDir().mkpath(rig.userFolder()));
        writeBytes(rig.root.filePath(lock), lockOfADeadProcess());
        writeBytes(rig.root.filePath(lock) + u".rmlock"_s, guard);
        const Ran ran = cliRun(rig);
        QVERIFY2(ran.finished && ran.code == 0, qPrintable(u"exit %1: "_s.arg(ran.code) + said(ran)));
        QCOMPARE(ran.lines.last(), u"备份完成！"_s);
        QVERIFY(!QFileInfo::exists(rig.root.filePath(lock)));
        QVERIFY(!QFileInfo::exists(rig.root.filePath(lock) + u".rmlock"_s));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }
    void guardHeldByALivingProgram()
    {
        BackupRig rig(blogWithEverything());
        rig.blog.publish(2);
        QVERIFY(QDir().mkpath(rig.userFolder()));
        const QString lock = rig.userFolder() + u"/.quelmark.lock"_s;
        writeBytes(lock, lockOfADeadProcess());
        QLockFile removing(lock + u".rmlock"_s);  // this program is removing the stale lock now
        QVERIFY(removing.tryLock(0));
        const Ran refused = cliRun(rig);
        QVERIFY2(refused.finished && refused.code == 3, qPrintable(said(refused)));
        QVERIFY(QFileInfo::exists(removing.fileName()));
        removing.unlock();
        const Ran ran = cliRun(rig);
        QVERIFY2(ran.finished && ran.code == 0, qPrintable(said(ran)));
        QVERIFY2(rig.audit().isEmpty(), qPrintable(rig.audit()));
    }

    // A folder where a reader copy's file goes: the copy is not made and says why, the articles
    // are saved, and the run's last line says the backup is not whole, never "备份完成！".
    void folderWhereACopyGoes_data()
    {
        QTest::addColumn<QString>("path");  // under the backup folder
        QTest::addColumn<QString>("line");  // the copy's own line, with %1 for the path
        const QString userPrefix = u"testblog/"_s;
        QTest::newRow("catalogue.html") << userPrefix + u"catalogue.html"_s
                                        << u"文章目录（catalogue.html）没有更新：%1"_s;
        QTest::newRow("links/.quelmark-index") << userPrefix
                + u"links/.quelmark-index"_s << u"文章之间的链接没有全部更新：1 个转向页没有写成，下次备份时再试：%1"_s;
        QTest::newRow("the e-book") << userPrefix + u"testblog.epub"_s << u"电子书没有写成：%1，"_s;
        QTest::newRow("the WordPress export")
            << userPrefix + u"testblog.wordpress.xml"_s << u"WordPress 导出文件没有写成：%1，"_s;
    }
    void folderWhereACopyGoes()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        BackupRig rig(blogWithEverything());
        rig.blog.publish(4);
        const QString folder = rig.root.filePath(path);
        QVERIFY(QDir().mkpath(folder + u"/inside"_s));
        const Ran ran = cliRun(rig, everyChoice + QStringList{u"--wordpress"_s});
        QVERIFY2(ran.finished, qPrintable(u"the run hung: "_s + said(ran)));
        QVERIFY2(ran.code == 1, qPrintable(u"exit %1: "_s.arg(ran.code) + said(ran)));
        const QString expected = line.arg(folder);
        QVERIFY2(ran.lines.filter(expected).size() == 1 && !ran.lines.contains(u"备份完成！"_s),
                 qPrintable(expected + u"\nnot once in\n"_s + said(ran)));
        QCOMPARE(ran.out.last(), u"备份完成，但有 1 份阅读副本没有写成（见上面的说明）。"_s);
        QCOMPARE(QDir(rig.userFolder() + u"/html"_s).entryList({u"*.html"_s}, QDir::Files).size(), 4);
        QVERIFY(QFileInfo(folder + u"/inside"_s).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFilesInPlace)
#include "tst_filesinplace.moc"
