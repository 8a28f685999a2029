// quelmark-cli: backs up one blog exactly as the window's Backup button does, into the same
// folders and config.ini, so that window and command line continue each other's backups.
#include "BackupRun.h"
#include "BlogChoices.h"
#include "CommandLine.h"
#include "Interruptions.h"
#include "LockFiles.h"
#include "LoginOptions.h"
#include "ProcessStartup.h"
#include "RunFolder.h"
#include "TerminalLog.h"
#include "TerminalText.h"
#include "ThreadPool.h"
#include "WordpressOptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unistd.h>

using namespace quelmark;
using namespace quelmark::cli;

namespace {

// Exit statuses (--help gives them).
constexpr int runFailed = 1, usageError = 2, anotherRun = 3;

int fail(const QString &message, int code)
{
    PrintLine(stderr, ProgramPrefix() + message);
    return code;
}

// The backup folder asked for, or the default one.
QString backupRoot(const CommandLine &command, const QString &programFolder)
{
    const QString root = command.folder.isEmpty() ? DefaultBackupRoot(programFolder) : command.folder;
    return QDir::cleanPath(QDir(root).absolutePath());
}

// The backup folder, made where missing with its parents (as wget -P does), or why it cannot be.
Result<QString> makeBackupFolder(const CommandLine &command, const QString &root, const QString &programFolder)
{
    std::error_code made;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(root).toStdString()), made);
    if (made || !QFileInfo(root).isDir()) {
        const QString reason = made ? QString::fromLocal8Bit(made.message()) : QStringLiteral("不是文件夹");
        return Failure{QStringLiteral("无法建立文件夹 %1（%2）").arg(root, reason)};
    }
    // A copy that does not keep its backups beside itself says where they are, as the window does.
    if (command.folder.isEmpty() && QFileInfo(root) != QFileInfo(programFolder))
        PrintLine(stderr, ProgramPrefix() + QStringLiteral("备份和配置文件保存在：") + root);
    return root;
}

// The choices given, into the blog's config.ini section: the run and the window follow them.
Status storeChoices(const CommandLine &command, const BackupLayout &layout)
{
    for (const auto &[choice, on] : command.choices) {
        if (Status stored = StoreBlogChoice(layout, choice, on); !stored)
            return stored;
    }
    return {};
}

// The run's first line: in a log that many nights share, which blog and when.
QString headLine(const CommandLine &command)
{
    return QStringLiteral("%1 开始备份 %2")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             command.service.baseAddress + command.userName);
}

// A run stopped by sig: one line, what a first run made taken away when it saved nothing, the
// lock let go; then the process ends by the signal. Workers may still be at work: nothing is
// removed that holds anything.
[[noreturn]] void stopRun(const RunContext &run, TerminalLog &log, int sig)
{
    const int saved = log.savedSoFar();
    const QString by = sig == SIGINT ? QStringLiteral("Ctrl+C") : QStringLiteral("SIGTERM");
    log.lastWord(saved == 0 ? QStringLiteral("备份被 %1 中断，没有保存新的文章。").arg(by)
                            : QStringLiteral("备份被 %1 中断：已保存的 %2 篇文章下次备份时列入目录，其余的那时再下载。")
                                  .arg(by)
                                  .arg(saved));
    if (run.firstRun && saved == 0)
        RemoveEmptyFirstRun(run.layout);
    // Only while it is still this process's: the run may have let it go this very moment.
    qint64 owner = 0;
    if (run.lock && run.lock->getLockInfo(&owner, nullptr, nullptr) && owner == ::getpid())
        QFile::remove(run.layout.lockFile());
    if (run.firstRun && saved == 0)
        RemoveUserFolderIfEmpty(run.layout);
    Interruptions::endBy(sig);
}

// The run, from its first line to its last, and the exit status it ends with.
int runBackup(const CommandLine &command, const QString &root, Interruptions &interruptions)
{
    auto log = std::make_shared<TerminalLog>([&interruptions] { interruptions.runEnded(); });
    log->addLogLine(headLine(command));
    if (command.userName != TrimUserName(command.typedName))
        log->addLogLine(NameTakenLine(command.userName));
    const Result<std::shared_ptr<RunContext>> run = PrepareRun(root, command.userName, command.service, log);
    if (!run)
        return fail(run.error(), run.locked() ? anotherRun : runFailed);

    if (StartBackup(*run)) {
        if (const int sig = interruptions.waitForRunOrSignal(); sig != 0)
            stopRun(**run, *log, sig);
    } else {
        interruptions.release();  // on this thread, a signal ends the run as it always did
        BeiFen(*run);
    }
    WaitUntilNoneRunning();  // the workers' last log lines may still be on their way
    const RunSummary summary = log->result();
    // What went wrong has been said, once each, on standard error; the status says it to a script.
    if (summary.completed)
        log->addLogLine(FinalLogLine(summary));
    else
        log->addFailureLine(FinalLogLine(summary));
    const bool whole = summary.completed && summary.articlesFailed == 0 && summary.imagesFailed == 0
        && summary.readerCopiesFailed == 0;
    return whole ? 0 : runFailed;
}

// Reads the command line with the login's and the export's options: nothing when a backup is
// asked for and every option is usable, else the exit status once help, the version or the
// usage error has been said.
std::optional<int> readCommand(CommandLine &command, const LoginOptions &login, const WordpressOptions &wordpress)
{
    command.addOptions(login.options());
    command.addOptions(wordpress.options());
    switch (command.parse(QCoreApplication::arguments())) {
    case Asked::Help:
        std::fputs(command.helpText().toUtf8().constData(), stdout);  // the program's own words
        return 0;
    case Asked::Version:
        PrintLine(stdout, QStringLiteral("quelmark-cli ") + QCoreApplication::applicationVersion());
        return 0;
    case Asked::UsageError:
        return fail(command.usageError(), usageError);
    case Asked::Backup:
        break;
    }
    if (const QString wrong = login.usageError(command.parser()); !wrong.isEmpty())
        return fail(wrong, usageError);
    if (const QString wrong = wordpress.usageError(command.parser()); !wrong.isEmpty())
        return fail(wrong, usageError);
    return std::nullopt;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Both before any thread starts: the signals are blocked in every thread, and without the
    // HTTP client no backup can be made.
    Interruptions interruptions;
    if (const Status started = StartProcess(); !started)
        return fail(StartProcessFailedLine(started.error()), runFailed);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelmark-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUELMARK_VERSION));

    CommandLine command;
    const LoginOptions login;
    const WordpressOptions wordpress;
    if (const std::optional<int> done = readCommand(command, login, wordpress))
        return *done;
    // Every usage error is found before the folder is made: a refused command leaves nothing.
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString asked = backupRoot(command, programFolder);
    const Result<BackupLayout> usable = LayoutFor(asked, command.userName);
    if (!usable)
        return fail(usable.error(), usageError);
    // The author's login is read before anything is made: a login that cannot be read leaves nothing.
    const Result<ServiceLogin> author = login.read(command.parser(), *usable);
    if (!author)
        return fail(author.error(), runFailed);
    command.service.login = *author;
    const Result<QString> root = makeBackupFolder(command, asked, programFolder);
    if (!root)
        return fail(root.error(), usageError);
    // Taken again now that the folder is there: a name that differs only in case goes on in the
    // folder of the blog backed up before. Anything that stops the run from starting from here on
    // (no room for its lock file, say) is a failed run.
    const Result<BackupLayout> layout = LayoutFor(*root, command.userName);
    if (!layout)
        return fail(layout.error(), usageError);
    if (const Status stored = storeChoices(command, *layout); !stored)
        return fail(stored.error(), runFailed);
    if (const Status kept = login.remember(command.parser(), *layout); !kept)
        return fail(kept.error(), runFailed);
    if (const Status kept = wordpress.remember(command.parser(), *layout); !kept)
        return fail(kept.error(), runFailed);
    return runBackup(command, *root, interruptions);
}
