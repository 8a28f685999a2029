#include "CommandLine.h"

#include "BackupLayout.h"
#include "WireAddress.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QUrl>

#include <utility>

namespace quelmark::cli {
namespace {

// Qt's parser words its errors in English, through its own translations: these are the log's.
// Unknown options are worded by CommandLine itself, with the dashes they were typed with.
class ParserWords : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        if (qstrcmp(context, "QCommandLineParser") != 0)
            return {};
        const QByteArrayView source(sourceText);
        if (source == "Missing value after '%1'.")
            return QStringLiteral("%1 后面少了它的值");
        if (source == "Unexpected value after '%1'.")
            return QStringLiteral("%1 不带值");
        return {};
    }
};

const QString helpName = QStringLiteral("help");
const QString versionName = QStringLiteral("version");
const QString baseName = QStringLiteral("base");
const QString folderName = QStringLiteral("folder");

QString offName(const ChoiceInfo &info) { return QStringLiteral("no-") + info.option; }

// The option as typed: "-x" for a letter, "--name" for a word.
QString dashed(const QString &name) { return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name; }

// Columns a character takes on a terminal: two for the wide ones (Chinese, full-width forms).
int columns(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) || (u >= 0xAC00 && u <= 0xD7A3)
            || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60)
            || (u >= 0xFFE0 && u <= 0xFFE6)
        ? 2
        : 1;
}

int columns(const QString &text)
{
    int n = 0;
    for (const QChar c : text)
        n += columns(c);
    return n;
}

// text in lines of at most width columns, broken beside a wide character or at a space, never
// inside a word of Latin letters.
QStringList wrapped(const QString &text, int width)
{
    QStringList lines;
    QString line;
    int used = 0;
    qsizetype breakAt = 0;  // where line may be broken: the length of its first part
    qsizetype earlierBreak = 0;
    const auto mayBreakAt = [&](qsizetype at) {
        if (at != breakAt)
            earlierBreak = std::exchange(breakAt, at);
    };
    for (const QChar c : text) {
        // Chinese punctuation keeps to its words: no line starts with a closing mark or ends with
        // an opening one.
        const bool wide = columns(c) == 2;
        const bool closing = QStringView(u"）。，、；：！？”》").contains(c);
        const bool opening = QStringView(u"（“《").contains(c);
        if (closing && breakAt == line.size())
            breakAt = earlierBreak;
        else if (wide || c == QLatin1Char(' '))
            mayBreakAt(line.size());
        if (used + columns(c) > width && breakAt > 0) {
            lines += line.left(breakAt).trimmed();
            line = line.mid(breakAt);
            used = columns(line);
            breakAt = earlierBreak = 0;
        }
        line += c;
        used += columns(c);
        if (wide && !opening)
            mayBreakAt(line.size());
    }
    if (!line.trimmed().isEmpty())
        lines += line.trimmed();
    return lines;
}

// One option's lines in --help: its names and value, then what it does, from column 24.
QString helpLines(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names += dashed(name);
    QString head = QStringLiteral("  ") + names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        head += QStringLiteral(" <%1>").arg(option.valueName());
    constexpr int column = 24, width = 80;
    const QString indent(column, QLatin1Char(' '));
    QString out = head;
    if (columns(head) + 2 > column)
        out += QLatin1Char('\n') + indent;
    else
        out += QString(column - columns(head), QLatin1Char(' '));
    out += wrapped(option.description(), width - column).join(QLatin1Char('\n') + indent);
    return out + QLatin1Char('\n');
}

// Why a --base cannot be the service's address, or nothing when it can: an absolute http or
// https address with a host, without a user name, query or fragment (the user name is added to
// it as it stands).
QString baseProblem(const QString &base)
{
    const QString problem
        = QStringLiteral("--base 的值“%1”不是 http 或 https 地址（例如 http://blog.sina.com.cn/）").arg(base);
    const Result<WireTarget> target = WireTargetOf(WireAddress(base));
    if (!target)
        return problem;
    if (target->credentials)
        return QStringLiteral("--base 的值“%1”中有用户名或密码，不能用作博客服务的地址").arg(base);
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid())
        return problem;
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("--base 的值“%1”中有“?”或“#”后的部分，接上用户名就不是博客的地址了").arg(base);
    return {};
}

}  // namespace

QString ProgramPrefix() { return QStringLiteral("quelmark-cli: "); }

CommandLine::CommandLine()
{
    static ParserWords parserWords;
    static const bool installed = QCoreApplication::installTranslator(&parserWords);
    static_cast<void>(installed);

    words.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    options += QCommandLineOption(
        folderName,
        QStringLiteral("保存备份和 config.ini 的文件夹，没有时连同上级文件夹一起建立"
                       "（不给时：程序所在的文件夹；安装的程序或在构建文件夹中的程序，用用户的数据文件夹 "
                       "~/.local/share/quelmark/）"),
        QStringLiteral("文件夹"));
    options += QCommandLineOption(
        baseName, QStringLiteral("博客服务的地址（默认 %1）：镜像或测试服务器").arg(service.baseAddress),
        QStringLiteral("地址"));
    // Every per-blog choice as --<option> and --no-<option>: each sets the choice in the blog's
    // config.ini section (the window follows it) and runs the backup.
    for (const ChoiceInfo &info : AllChoices()) {
        options
            += QCommandLineOption(info.option, info.help + QStringLiteral("记在 config.ini 中，窗口程序也照此做。"));
        options += QCommandLineOption(
            offName(info),
            QStringLiteral("不再 --%1%2。").arg(info.option, info.byDefault ? QString() : QStringLiteral("（默认）")));
    }
    options += QCommandLineOption({QStringLiteral("h"), helpName}, QStringLiteral("显示这段说明。"));
    options += QCommandLineOption({QStringLiteral("v"), versionName}, QStringLiteral("显示版本。"));
    for (const QCommandLineOption &option : options)
        words.addOption(option);
}

void CommandLine::addOptions(const QList<QCommandLineOption> &more)
{
    // Before --help and --version, which close the list.
    for (const QCommandLineOption &option : more) {
        options.insert(options.size() - 2, option);
        words.addOption(option);
    }
}

Asked CommandLine::usage(const QString &line)
{
    error = line;
    return Asked::UsageError;
}

Asked CommandLine::parse(const QStringList &arguments)
{
    if (!words.parse(arguments)) {
        QStringList unknown;
        for (const QString &name : words.unknownOptionNames())
            unknown += dashed(name);
        const QString reason = unknown.isEmpty()
            ? words.errorText()
            : QStringLiteral("没有 %1 这个选项").arg(unknown.join(QStringLiteral("、")));
        return usage(QStringLiteral("命令行有误（%1）。用法见 quelmark-cli --help。").arg(reason));
    }
    if (words.isSet(helpName))
        return Asked::Help;
    if (words.isSet(versionName))
        return Asked::Version;
    const QStringList given = words.positionalArguments();
    if (given.size() != 1)
        return usage(QStringLiteral("请给出一个用户名，只给一个（见 --help）"));
    if (const Asked base = takeBase(); base != Asked::Backup)
        return base;
    typedName = given[0];
    // The name as the window takes it: a blog's address pasted whole gives its name.
    const Result<QString> named = UserNameFromText(typedName, service.baseAddress);
    if (!named)
        return usage(named.error());
    userName = *named;
    for (const ChoiceInfo &info : AllChoices()) {
        const bool on = words.isSet(info.option), off = words.isSet(offName(info));
        if (on && off)
            return usage(QStringLiteral("--%1 和 --%2 只能给出其中一个").arg(info.option, offName(info)));
        if (on || off)
            choices.append({info.choice, on});
    }
    folder = words.value(folderName);
    return Asked::Backup;
}

Asked CommandLine::takeBase()
{
    if (!words.isSet(baseName))
        return Asked::Backup;
    const QString base = words.value(baseName);
    if (const QString problem = baseProblem(base); !problem.isEmpty())
        return usage(problem);
    service.baseAddress = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return Asked::Backup;
}

QString CommandLine::helpText() const
{
    constexpr int width = 80;
    const auto paragraph
        = [](const QString &text) { return wrapped(text, width).join(QLatin1Char('\n')) + QStringLiteral("\n\n"); };
    QString text = QStringLiteral("用法：quelmark-cli [选项] 用户名\n"
                                  "      quelmark-cli --help | --version\n\n");
    text += paragraph(QStringLiteral(
        "把新浪博客上一个博客的公开文章备份到一个文件夹中，每篇文章一个 HTML 页面。用户名是博客地址中服务地址后面的部分"
        "（http://blog.sina.com.cn/u/1234567890 的用户名是 u/1234567890），也可以给出整个地址。"
        "以后的备份只下载上次备份以来的新文章。"));
    text += QStringLiteral("选项：\n");
    for (const QCommandLineOption &option : options)
        text += helpLines(option);
    text += QLatin1Char('\n');
    text += paragraph(QStringLiteral("日志在标准输出上；说出了什么错的行（备份的、文章的、图片的）只在标准错误上；"
                                     "在终端上，进度也在标准错误上。"));
    text += paragraph(QStringLiteral(
        "退出状态：0 每篇文章都已保存；1 备份失败或没能开始，或有文章、图片没有保存（下次备份时重新下载）；"
        "2 命令行有误；3 同一文件夹中这个博客的另一个备份正在进行。被 Ctrl+C（SIGINT）或 SIGTERM "
        "中断时，程序说一行后因这个信号结束（shell 中为 130 或 143）。"));
    text.chop(1);
    return text;
}

}  // namespace quelmark::cli
