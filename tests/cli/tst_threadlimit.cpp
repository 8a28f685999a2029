// The command line's whole run (every choice on) and each reader copy under a bound on the
// threads the system gives (RLIMIT_NPROC, as `prlimit --nproc=N` sets it), from a few to a few
// dozen: each ends as it does without the bound, every file of the backup byte for byte, or with a line and exit status 1 and
// no temporary file left. The bound does not hold for root: the programs run as a user id of
// their own, which no other process has (the bound counts every thread of the user), in folders
// that user owns.
#include "BackupRig.h"
#include "ProfileFile.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

using namespace quelmark;
using namespace quelmark::test;
using namespace Qt::StringLiterals;

namespace {

// The bounds tried: one thread (the process's own) up to a few dozen.
const QList<int> bounds{1, 2, 3, 4, 6, 10, 20, 30, 40};

// A user id that no process has now.
uid_t unusedUid()
{
    QSet<uint> used;
    for (QDirIterator it(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot); it.hasNext();) {
        QFile status(it.next() + u"/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Uid:"))
                for (const QByteArray &id : line.mid(4).simplified().split(' '))
                    used.insert(id.toUInt());
        }
    }
    uid_t uid = 3'900'000'000u + uid_t(::getpid() % 100'000);
    while (used.contains(uint(uid)))
        ++uid;
    return uid;
}

struct Ended {
    int code = -1;
    QStringList lines;
    QString err;
};

// program with args as uid, with at most threads threads of that user (no bound when 0).
Ended runAs(uid_t uid, int threads, const QString &program, const QStringList &args, const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    // LeakSanitizer checks at exit from a thread of its own, which the bound may refuse: that
    // would end a sanitizer build's run with its own fatal error, not the program's.
    if (threads > 0 && env.contains(u"ASAN_OPTIONS"_s))
        env.insert(u"ASAN_OPTIONS"_s, env.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(home);
    p.setChildProcessModifier([uid, threads] {
        if (threads > 0) {
            const rlimit bound{rlim_t(threads), rlim_t(threads)};
            if (::setrlimit(RLIMIT_NPROC, &bound) != 0)
                ::_exit(120);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uid)) != 0 || ::setuid(uid) != 0)
            ::_exit(121);
    });
    p.start(program, args);
    Ended e;
    if (!p.waitForFinished(120'000)) {
        p.kill();
        p.waitForFinished();
        e.err = u"(did not finish)"_s;
        return e;
    }
    e.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : 1000 + p.exitCode();
    e.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    e.err = QString::fromUtf8(p.readAllStandardError());
    return e;
}

// A folder the user may write, given to it.
QString folderFor(const QTemporaryDir &base, const QString &name, uid_t uid)
{
    const QString path = base.filePath(name);
    QDir().mkpath(path);
    (void)::chown(QFile::encodeName(path).constData(), uid, gid_t(uid));
    return path;
}

// A file's bytes, with what differs from one run to the next only by when it ran put aside: the
// index block's time stamp, the catalogue manifest's times of files, what hashes the index's
// bytes and the manifest's hash of its own fields (which holds those), the e-book's modification time (and the zip's times of its entries, which are that time:
// the book is its entries, in order, each with its bytes and whether it is stored), and what its
// record says of the book's file.
QByteArray comparable(const QString &path)
{
    if (path.endsWith(u".epub"_s)) {
        QByteArray entries;
        unzFile zip = unzOpen(QFile::encodeName(path).constData());
        if (zip == nullptr)
            return "(not a zip)";
        for (int more = unzGoToFirstFile(zip); more == UNZ_OK; more = unzGoToNextFile(zip)) {
            unz_file_info info;
            char name[512];
            unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
            QByteArray bytes(qsizetype(info.uncompressed_size), '\0');
            unzOpenCurrentFile(zip);
            const int got = unzReadCurrentFile(zip, bytes.data(), unsigned(bytes.size()));
            unzCloseCurrentFile(zip);
            if (got != bytes.size())
                bytes = "(unreadable)";
            static const QRegularExpression modified(uR"(<meta property="dcterms:modified">[^<]*</meta>)"_s);
            entries += QByteArray(name) + ' ' + QByteArray::number(info.compression_method) + '\n'
                + QString::fromUtf8(bytes).replace(modified, u"(modified)"_s).toUtf8() + '\n';
        }
        unzClose(zip);
        return entries;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    QString text = QString::fromUtf8(file.readAll());
    if (path.endsWith(u"/catalogue/parts.js"_s)) {
        static const QRegularExpression times(uR"re("(time|pagesTime|index|check)":("[^"]*"|[0-9]+))re"_s);
        text.replace(times, u"\"\\1\":(when)"_s);
    }
    // The links' and the book's marks of the index page hash its bytes, time stamps included.
    static const QRegularExpression mark(u"^rows ([0-9]+) [0-9a-f]+$"_s, QRegularExpression::MultilineOption);
    if (path.endsWith(u"/links/.quelmark-index"_s) || path.endsWith(u".epub.record"_s))
        text.replace(mark, u"rows \\1 (hash)"_s);
    // The book's record names the book's size and hash (the book is compared entry by entry: its
    // compressed size moves with the digits of its time), its file's change time and inode, and
    // the change times of the folders of pages and pictures.
    static const QRegularExpression bookFile(u"^(bytes|sha1|changed|folders) .*$"_s,
                                             QRegularExpression::MultilineOption);
    if (path.endsWith(u".epub.record"_s))
        text.replace(bookFile, u"\\1 (this file)"_s);
    // The WordPress export's record: its file's change time and inode, the folders' change times,
    // its mark of the index page and a hash that holds the picture addresses' time (the export
    // itself is compared byte for byte).
    static const QRegularExpression exportFile(u"^(changed|sources|folders) .*$"_s,
                                               QRegularExpression::MultilineOption);
    if (path.endsWith(u".wordpress.record"_s))
        text.replace(exportFile, u"\\1 (this file)"_s).replace(mark, u"rows \\1 (hash)"_s);
    static const QRegularExpression stamp(u"备份时间：[^\\]]*\\]"_s);
    if (path.endsWith(u"/testblog/testblog.html"_s))
        text.replace(stamp, u"备份时间：(when)]"_s);
    return text.toUtf8();
}

// Every file under folder (hidden ones too: a temporary file left counts), by its path in it.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), comparable(path));
    }
    return files;
}

// The first line in which two files' bytes differ, both ways.
QString firstDifference(const QByteArray &a, const QByteArray &b)
{
    const QList<QByteArray> x = a.split('\n'), y = b.split('\n');
    for (qsizetype i = 0; i < qMax(x.size(), y.size()); ++i) {
        if (x.value(i) != y.value(i))
            return QStringLiteral("line %1: \"%2\" / \"%3\"")
                .arg(i + 1)
                .arg(QString::fromUtf8(x.value(i).left(200)), QString::fromUtf8(y.value(i).left(200)));
    }
    return {};
}

// What differs between two backups, file by file; empty when nothing.
QString differences(const QString &expected, const QString &got)
{
    const QMap<QString, QByteArray> a = filesIn(expected), b = filesIn(got);
    QStringList said;
    for (auto it = a.begin(); it != a.end(); ++it) {
        if (!b.contains(it.key()))
            said.append(u"missing: "_s + it.key());
        else if (b[it.key()] != it.value())
            said.append(u"differs: "_s + it.key() + u", "_s + firstDifference(it.value(), b[it.key()]));
    }
    for (auto it = b.begin(); it != b.end(); ++it) {
        if (!a.contains(it.key()))
            said.append(u"left or added: "_s + it.key());
    }
    return said.join(u"; "_s);
}

// A copy of a backup that keeps its files' times, given to uid.
bool copyFor(const QString &from, const QString &to, uid_t uid)
{
    const QString owner = QString::number(uid) + u':' + QString::number(uid);
    return QProcess::execute(u"cp"_s, {u"-a"_s, from, to}) == 0
        && QProcess::execute(u"chown"_s, {u"-R"_s, owner, to}) == 0;
}

bool mayDropPrivileges() { return ::geteuid() == 0; }

// A copy of program in base, which the user may run wherever the build folder is (a clone in
// root's home is closed to others).
QString runnable(const QTemporaryDir &base, const QString &program)
{
    const QString copy = base.filePath(QFileInfo(program).fileName());
    if (!QFile::exists(copy) && !QFile::copy(program, copy))
        qFatal("cannot copy %s", qPrintable(program));
    QFile::setPermissions(copy,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                              | QFileDevice::ExeOther);
    return copy;
}

}  // namespace

class TestThreadLimit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!mayDropPrivileges())
            QSKIP("needs root, to run the programs as a user of their own (the bound does not hold for root)");
    }

    void wholeRunEndsAsWithoutTheBound()
    {
        BackupRig rig({.pageSize = 8, .plainPictures = 1, .links = true});
        rig.blog.publish(30);
        const uid_t uid = unusedUid();
        QTemporaryDir base;
        (void)::chmod(QFile::encodeName(base.path()).constData(), 0755);
        auto backup = [&](const QString &name, int threads) {
            const QString folder = folderFor(base, name, uid);
            return runAs(uid, threads, runnable(base, QStringLiteral(QUELMARK_CLI)),
                         {u"--base"_s, rig.origin(), u"--folder"_s, folder, u"--epub"_s, u"--local-links"_s,
                          u"--images"_s, u"--wordpress"_s, u"testblog"_s},
                         folder);
        };
        const Ended free = backup(u"free"_s, 0);
        QCOMPARE(free.code, 0);
        QCOMPARE(free.lines.last(), u"备份完成！"_s);
        QVERIFY(QFile::exists(base.filePath(u"free/testblog/testblog.epub"_s)));
        QVERIFY(QFile::exists(base.filePath(u"free/testblog/testblog.wordpress.xml"_s)));
        // The first line names the time the run started, which differs from run to run.
        const auto withoutFirst = [&](QStringList lines) {
            if (!lines.isEmpty() && lines.first().endsWith(u" 开始备份 "_s + rig.origin() + u"/testblog"_s))
                lines.removeFirst();
            return lines;
        };
        QStringList expected = withoutFirst(free.lines);
        expected.sort();
        for (const int threads : bounds) {
            const QString name = u"bound%1"_s.arg(threads);
            const Ended bound = backup(name, threads);
            QVERIFY2(bound.code == 0,
                     qPrintable(u"--nproc=%1: exit %2, %3"_s.arg(threads).arg(bound.code).arg(bound.err)));
            QStringList lines = withoutFirst(bound.lines);
            lines.sort();
            QCOMPARE(lines, expected);
            QCOMPARE(bound.err, QString());
            const QString diff = differences(base.filePath(u"free"_s), base.filePath(name));
            QVERIFY2(diff.isEmpty(), qPrintable(u"--nproc=%1: %2"_s.arg(threads).arg(diff)));
        }
    }

    void readerCopiesEndAsWithoutTheBound_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("made");  // a file the copy makes
        QTest::newRow("catalogue") << u"catalogue"_s << u"testblog/catalogue.html"_s;
        QTest::newRow("links") << u"links"_s << u"testblog/links"_s;
        QTest::newRow("e-book") << u"epub"_s << u"testblog/testblog.epub"_s;
        QTest::newRow("WordPress export") << u"wordpress"_s << u"testblog/testblog.wordpress.xml"_s;
    }

    void readerCopiesEndAsWithoutTheBound()
    {
        QFETCH(QString, copy);
        QFETCH(QString, made);
        // A backup of more articles than the catalogue reads on one thread, with pictures and
        // links between articles, none of the copies made.
        BackupRig rig({.pageSize = 50, .plainPictures = 1, .links = true});
        rig.blog.publish(80);
        const QString config = rig.root.filePath(u"config.ini"_s);
        for (const char *key : {"images", "localLinks"})
            QVERIFY(WriteProfileString(config, u"testblog"_s, QString::fromLatin1(key), u"1"_s).ok());
        QVERIFY(WriteProfileString(config, u"testblog"_s, u"catalogue"_s, u"0"_s).ok());
        QVERIFY(rig.backup().contains(u"备份完成！"_s));
        QVERIFY(QDir(rig.userFolder() + u"/links"_s).removeRecursively());
        QVERIFY(!QFile::exists(rig.userFolder() + u"/catalogue.html"_s));

        const uid_t uid = unusedUid();
        QTemporaryDir base;
        (void)::chmod(QFile::encodeName(base.path()).constData(), 0755);
        auto refresh = [&](const QString &name, int threads) {
            const QString folder = base.filePath(name);
            if (!copyFor(rig.root.path(), folder, uid))
                return Ended{};
            return runAs(uid, threads, runnable(base, QStringLiteral(QUELMARK_READER_COPY_CHILD)),
                         {folder, u"testblog"_s, rig.origin(), copy}, folder);
        };
        const Ended free = refresh(u"free"_s, 0);
        QCOMPARE(free.code, 0);
        QCOMPARE(free.lines, QStringList());
        QVERIFY(QFileInfo::exists(base.filePath(u"free/"_s + made)));
        for (const int threads : bounds) {
            const QString name = u"bound%1"_s.arg(threads);
            const Ended bound = refresh(name, threads);
            QVERIFY2(bound.code == 0,
                     qPrintable(u"--nproc=%1: exit %2, %3 %4"_s.arg(threads)
                                    .arg(bound.code)
                                    .arg(bound.lines.join(u' '), bound.err)));
            QCOMPARE(bound.err, QString());
            const QString diff = differences(base.filePath(u"free"_s), base.filePath(name));
            QVERIFY2(diff.isEmpty(), qPrintable(u"--nproc=%1: %2"_s.arg(threads).arg(diff)));
        }
    }
};

QTEST_GUILESS_MAIN(TestThreadLimit)
#include "tst_threadlimit.moc"
