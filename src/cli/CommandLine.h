#pragma once

#include "BlogChoices.h"
#include "ServiceSettings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace quelmark::cli {

// What the command line asks for.
enum class Asked {
    Backup,      // a backup: the fields of CommandLine say which
    Help,        // --help: helpText() to standard output, exit 0
    Version,     // --version
    UsageError,  // usageError() to standard error, exit 2; nothing has been made or asked
};

// The command line's words: every option (--base, --folder, each blog choice as --<option> and
// --no-<option>, --help, --version, and those a piece of its own adds with addOptions), parsed
// and checked as far as that needs no folder. Its help and its errors are in the log's language.
class CommandLine {
public:
    CommandLine();

    // Options of a piece of the command line kept in a file of its own: listed in --help in
    // this order after the blog's choices, and parsed with the rest (read them with parser()).
    void addOptions(const QList<QCommandLineOption> &more);

    // Parses the program's arguments (the program's name first).
    Asked parse(const QStringList &arguments);

    QString helpText() const;
    QString usageError() const { return error; }
    const QCommandLineParser &parser() const { return words; }

    // After Asked::Backup:
    ServiceSettings service;  // with --base taken in, when given
    QString typedName;        // the USER argument as given
    QString userName;         // the blog's user name taken from it
    QString folder;           // --folder as given; empty when not given
    // The blog choices given, each on or off.
    QList<std::pair<Choice, bool>> choices;

private:
    Asked usage(const QString &line);
    Asked takeBase();

    QCommandLineParser words;
    QList<QCommandLineOption> options;
    QString error;
};

// The program's name as every line it writes to standard error begins ("quelmark-cli: ").
QString ProgramPrefix();

}  // namespace quelmark::cli
