// quelmark-cli: backs up one blog exactly as the window's Backup button does, into the same
// folders and config.ini, so that window and command line continue each other's backups.
#include "BackupRun.h"
#include "BlogChoices.h"
#include "LoginOptions.h"
#include "ProcessStartup.h"
#include "RunObserver.h"
#include "TerminalText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unistd.h>

using namespace quelmark;
using quelmark::cli::PrintLine;

namespace {

// Log lines go to standard output; progress, on a terminal, to standard error. What a log line
// holds came from the network, so it is shown escaped (TerminalSafe).
class TerminalLog : public RunObserver {
public:
    TerminalLog() : progress(::isatty(STDERR_FILENO) == 1) {}

    void addLogLine(const QString &line) override
    {
        std::lock_guard lock(mutex);
        clearProgress();
        PrintLine(stdout, line);
        showProgress();
    }

    void listPageRead(int page, int) override
    {
        std::lock_guard lock(mutex);
        pages = page;
        showProgress();
    }

    void articleFinished(int done, int started, bool) override
    {
        std::lock_guard lock(mutex);
        finished = done;
        found = started;
        showProgress();
    }

    void runFinished(const RunSummary &s) override
    {
        std::lock_guard lock(mutex);
        summary = s;
    }

    RunSummary result()
    {
        std::lock_guard lock(mutex);
        clearProgress();
        return summary;
    }

private:
    void showProgress()
    {
        if (!progress)
            return;
        std::fprintf(stderr, "\r已读列表 %d 页，已完成 %d/%d 篇", pages, finished, found);
        std::fflush(stderr);
        shown = true;
    }
    void clearProgress()
    {
        if (shown)
            std::fprintf(stderr, "\r\033[K");
        shown = false;
    }

    std::mutex mutex;
    const bool progress;
    bool shown = false;
    int pages = 0, finished = 0, found = 0;
    RunSummary summary;
};

int fail(const QString &message, int code)
{
    PrintLine(stderr, QStringLiteral("quelmark-cli: ") + message);
    return code;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Before any thread starts. Without the HTTP client no backup can be made.
    if (const Status started = StartProcess(); !started) {
        PrintLine(stderr, QStringLiteral("quelmark-cli: ") + StartProcessFailedLine(started.error()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelmark-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELMARK_VERSION));

    ServiceSettings service;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Backs up the public articles of one Sina blog into a folder of HTML pages.\n"
                       "USER is the part of the blog's address after the service's base address\n"
                       "(for http://blog.sina.com.cn/u/1234567890 it is u/1234567890), or that whole\n"
                       "address. Later runs fetch only the articles that are new since the last one.\n\n"
                       "Exit status: 0 when every article was saved, 1 when the run failed or some articles\n"
                       "were not saved (they are fetched again next time) or some pictures were not saved,\n"
                       "2 on a usage error, 3 when another backup of the same user is under way in the same\n"
                       "folder."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption baseOption(
        QStringLiteral("base"), QStringLiteral("The service's base address (default %1).").arg(service.baseAddress),
        QStringLiteral("URL"));
    const QCommandLineOption folderOption(
        QStringLiteral("folder"),
        QStringLiteral("The folder that holds the backups and config.ini, made if missing (default: the "
                       "program's folder, or the user's data folder for an installed program)."),
        QStringLiteral("DIR"));
    // Every per-blog choice as --<option> and --no-<option>: each sets the choice in the blog's
    // config.ini section (the window follows it) and runs the backup.
    QList<std::pair<QCommandLineOption, QCommandLineOption>> choiceOptions;
    for (const ChoiceInfo &info : AllChoices()) {
        choiceOptions.append(
            {QCommandLineOption(info.option,
                                info.help
                                    + QStringLiteral(" Remembered in config.ini; "
                                                     "the window follows it.")),
             QCommandLineOption(QStringLiteral("no-") + info.option,
                                QStringLiteral("Turn --%1 off for the blog%2.")
                                    .arg(info.option, info.byDefault ? QString() : QStringLiteral(" (the default)")))});
    }
    parser.addOption(baseOption);
    parser.addOption(folderOption);
    for (const auto &[on, off] : choiceOptions) {
        parser.addOption(on);
        parser.addOption(off);
    }
    const cli::LoginOptions login;
    for (const QCommandLineOption &option : login.options())
        parser.addOption(option);
    parser.addPositionalArgument(QStringLiteral("USER"), QStringLiteral("The blog's user name."));
    // parse(), not process(): a usage error exits 2, as --help says, where process() exits 1.
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(QStringLiteral("命令行有误（%1）").arg(parser.errorText()), 2);
        PrintLine(stderr, QStringLiteral("Try 'quelmark-cli --help' for more information."));
        return 2;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList args = parser.positionalArguments();
    if (args.size() != 1)
        return fail(QStringLiteral("请给出一个用户名，只给一个（见 --help）"), 2);
    if (parser.isSet(baseOption)) {
        service.baseAddress = parser.value(baseOption);
        if (!service.baseAddress.endsWith(QLatin1Char('/')))
            service.baseAddress += QLatin1Char('/');
    }
    // The name as the window takes it: a blog's address pasted whole gives its name.
    const Result<QString> named = UserNameFromText(args[0], service.baseAddress);
    if (!named)
        return fail(named.error(), 2);
    const QString userName = *named;
    const QString programFolder = QCoreApplication::applicationDirPath();
    QString root = parser.isSet(folderOption) ? parser.value(folderOption) : DefaultBackupRoot(programFolder);
    root = QDir::cleanPath(QDir(root).absolutePath());
    // Every usage error is found before the folder is made: a refused command leaves nothing.
    for (const auto &[on, off] : choiceOptions) {
        if (parser.isSet(on) && parser.isSet(off))
            return fail(QStringLiteral("--%1 和 --%2 只能给出其中一个").arg(on.names().first(), off.names().first()),
                        2);
    }
    if (const QString wrong = login.usageError(parser); !wrong.isEmpty())
        return fail(wrong, 2);
    const Result<BackupLayout> usable = LayoutFor(root, userName);
    if (!usable)
        return fail(usable.error(), 2);
    // The author's login is read before anything is made: a login that cannot be read leaves nothing.
    const Result<ServiceLogin> author = login.read(parser, *usable);
    if (!author)
        return fail(author.error(), 1);
    service.login = *author;
    // The folder is made where missing, with its parents, as wget -P does.
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(root).toStdString()), made);
    if (made || !QFileInfo(root).isDir()) {
        const QString reason = made ? QString::fromLocal8Bit(made.message()) : QStringLiteral("不是文件夹");
        return fail(QStringLiteral("无法建立文件夹 %1（%2）").arg(root, reason), 2);
    }
    // An installed copy cannot keep its backups beside itself; say where they are, as the window does.
    if (!parser.isSet(folderOption) && QFileInfo(root) != QFileInfo(programFolder))
        PrintLine(stderr, QStringLiteral("quelmark-cli: 备份和配置文件保存在：") + root);

    // Taken again now that the folder is there: a name that differs only in case goes on in the
    // folder of the blog backed up before. Anything that stops the run from starting from here on
    // (no room for its lock file, say) is a failed run.
    const Result<BackupLayout> layout = LayoutFor(root, userName);
    if (!layout)
        return fail(layout.error(), 2);
    for (qsizetype i = 0; i < choiceOptions.size(); ++i) {
        const auto &[on, off] = choiceOptions[i];
        if (!parser.isSet(on) && !parser.isSet(off))
            continue;
        if (const Status stored = StoreBlogChoice(*layout, AllChoices()[i].choice, parser.isSet(on)); !stored)
            return fail(stored.error(), 1);
    }
    if (const Status kept = login.remember(parser, *layout); !kept)
        return fail(kept.error(), 1);

    auto log = std::make_shared<TerminalLog>();
    if (userName != TrimUserName(args[0]))
        log->addLogLine(NameTakenLine(userName));
    const Result<std::shared_ptr<RunContext>> run = PrepareRun(root, userName, service, log);
    if (!run)
        return fail(run.error(), run.locked() ? 3 : 1);

    RunBackupAndWait(*run);
    const RunSummary summary = log->result();
    PrintLine(stdout, FinalLogLine(summary));
    // The log has said what went wrong, once, on standard output; the status says it to a script.
    const bool whole = summary.completed && summary.articlesFailed == 0 && summary.imagesFailed == 0
        && summary.readerCopiesFailed == 0;
    return whole ? 0 : 1;
}
