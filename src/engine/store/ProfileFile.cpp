#include "ProfileFile.h"

#include "DurableBatch.h"
#include "LockFiles.h"
#include "PlainFile.h"
#include "TrimmedWhere.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <optional>
#include <vector>

namespace quelmark {
namespace {

// How long a write waits for another program's write of the same file; each holds it for the
// moment a read and a replacement take.
constexpr int lockWaitMs = 30'000;

// One line of the file as it stands on disk, with its own line end (CR LF, LF or none at the
// end of the file), so that lines we do not own are written back byte for byte.
struct Line {
    QByteArray text;
    QByteArray end;
};

std::vector<Line> splitLines(const QByteArray &bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            lines.push_back({bytes.mid(start), {}});
            break;
        }
        const bool crlf = lf > start && bytes[lf - 1] == '\r';
        const qsizetype textEnd = crlf ? lf - 1 : lf;
        lines.push_back({bytes.mid(start, textEnd - start), crlf ? "\r\n" : "\n"});
        start = lf + 1;
    }
    return lines;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

QByteArray trimmed(const QByteArray &text) { return TrimmedWhere(text, isBlank); }

// The section a line opens, if it is a section header "[name]".
std::optional<QString> sectionName(const QByteArray &line)
{
    const QByteArray t = trimmed(line);
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.lastIndexOf(']');
    if (close < 1)
        return std::nullopt;
    return QString::fromUtf8(trimmed(t.mid(1, close - 1)));
}

// The key a line sets, if it is an entry "key=value".
std::optional<QString> keyName(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return QString::fromUtf8(trimmed(line.left(eq)));
}

QString entryValue(const QByteArray &line)
{
    QByteArray value = trimmed(line.mid(line.indexOf('=') + 1));
    // The profile functions drop one pair of enclosing quotes.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return QString::fromUtf8(value);
}

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool holdsLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Where a section stands: its header line and one past its last entry line.
struct SectionRange {
    qsizetype header = -1;
    qsizetype end = -1;
};

SectionRange findSection(const std::vector<Line> &lines, const QString &section)
{
    SectionRange range;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const auto name = sectionName(lines[i].text);
        if (!name)
            continue;
        if (range.header >= 0) {
            range.end = i;
            return range;
        }
        if (sameName(*name, section))
            range.header = i;
    }
    if (range.header >= 0)
        range.end = qsizetype(lines.size());
    return range;
}

// The line of key's entry in the section, if it has one.
std::optional<qsizetype> entryLine(const std::vector<Line> &lines, const SectionRange &range, const QString &key)
{
    for (qsizetype i = range.header + 1; range.header >= 0 && i < range.end; ++i) {
        const auto name = keyName(lines[i].text);
        if (name && sameName(*name, key))
            return i;
    }
    return std::nullopt;
}

QByteArray joinLines(const std::vector<Line> &lines)
{
    QByteArray out;
    for (const Line &line : lines)
        out += line.text + line.end;
    return out;
}

}  // namespace

QString ReadProfileString(const QString &path, const QString &section, const QString &key, const QString &fallback)
{
    PlainFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    const std::vector<Line> lines = splitLines(file.readAll());
    const auto found = entryLine(lines, findSection(lines, section), key);
    return found ? entryValue(lines[*found].text) : fallback;
}

namespace {

// The file's lines, none when it is missing; or nothing, when the file is one that must stay as
// it is: read-only, or a link, a folder or a pipe in its place.
std::optional<std::vector<Line>> linesToChange(const QString &path)
{
    PlainFile existing(path);
    if (existing.exists() && !QFileInfo(path).isWritable())
        return std::nullopt;
    if (existing.open(QIODevice::ReadOnly))
        return splitLines(existing.readAll());
    if (!existing.missing())
        return std::nullopt;
    return std::vector<Line>{};
}

// New lines take the line end the file already uses; a new file gets CR LF.
QByteArray lineEndOf(const std::vector<Line> &lines)
{
    for (const Line &line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return "\r\n";
}

// Puts entry (key's) in the section of range: in place of key's line, or after the section's last
// non-blank line, or in a new section at the end of the file when there is none.
void putEntry(std::vector<Line> &lines, const SectionRange &range, const QString &section, const QString &key,
              const Line &entry)
{
    if (range.header < 0) {
        if (!lines.empty() && lines.back().end.isEmpty())
            lines.back().end = entry.end;
        lines.push_back({'[' + section.toUtf8() + ']', entry.end});
        lines.push_back(entry);
        return;
    }
    qsizetype lastEntry = range.header;
    for (qsizetype i = range.header + 1; i < range.end; ++i) {
        if (trimmed(lines[i].text).isEmpty())
            continue;
        lastEntry = i;
        const auto name = keyName(lines[i].text);
        if (name && sameName(*name, key)) {
            lines[i].text = entry.text;
            return;
        }
    }
    // A new key goes right after the section's last non-blank line, so blank lines that separate
    // it from the next section stay where they are.
    if (lines[lastEntry].end.isEmpty())
        lines[lastEntry].end = entry.end;
    lines.insert(lines.begin() + lastEntry + 1, entry);
}

// Sets key in section to value, or takes the key out when there is no value, under the one lock
// (see WriteProfileString).
Status changeEntry(const QString &path, const QString &section, const QString &key, const std::optional<QString> &value)
{
    const Failure refused{QStringLiteral("Unable to write to %1").arg(path)};
    // Other programs (the window and a scheduled command line) may change the file at the same
    // moment: the read, the change and the replacement happen under one lock across processes,
    // so that no write is lost to another's.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!TakeLockFile(lock, lockWaitMs))
        return refused;
    if (holdsLineBreak(section) || holdsLineBreak(key) || (value && holdsLineBreak(*value))
        || key.contains(QLatin1Char('=')) || section.isEmpty() || key.isEmpty())
        return refused;
    std::optional<std::vector<Line>> lines = linesToChange(path);
    if (!lines)
        return refused;
    const SectionRange range = findSection(*lines, section);
    if (!value) {
        const auto found = entryLine(*lines, range, key);
        if (!found)
            return {};  // nothing to take out: the file stays as it is, or missing
        lines->erase(lines->begin() + *found);
    } else {
        putEntry(*lines, range, section, key, {key.toUtf8() + '=' + value->toUtf8(), lineEndOf(*lines)});
    }
    // Whole or not at all: a full disk never leaves an empty file in the place of the settings.
    if (!ReplaceFileWhole(path, joinLines(*lines)))
        return refused;
    return {};
}

}  // namespace

Status WriteProfileString(const QString &path, const QString &section, const QString &key, const QString &value)
{
    return changeEntry(path, section, key, value);
}

Status RemoveProfileKey(const QString &path, const QString &section, const QString &key)
{
    return changeEntry(path, section, key, std::nullopt);
}

}  // namespace quelmark
