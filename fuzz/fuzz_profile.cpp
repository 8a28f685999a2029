// Any config.ini, then one write, then reading back: the value reads back as written, and every
// line the write does not own is still there, byte for byte and in order.
#include "ProfileFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

using namespace quelmark;

namespace {

QString path()
{
    static const QString p = QDir::tempPath() + QStringLiteral("/quelmark-fuzz-%1.ini").arg(::getpid());
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray before(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(path());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(before);
    }
    const QString section = QStringLiteral("踏青 user");
    const QString value = QStringLiteral("http://blog.sina.com.cn/s/blog_4a5b6c0100abc3.html");
    if (!WriteProfileString(path(), section, QStringLiteral("lastURL"), value))
        abort();  // a writable file is always written
    if (ReadProfileString(path(), section, QStringLiteral("lastURL")) != value)
        abort();

    // The write changes one place of the file, and every other byte stays as it was: what lies
    // between the bytes the two files share at their start and at their end is, in the old file,
    // at most part of one line (the replaced value) and, in the new one, at most three lines (a
    // section header, the entry, and the line end given to a last line that had none).
    QFile f(path());
    if (!f.open(QIODevice::ReadOnly))
        abort();
    const QByteArray after = f.readAll();
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix
           && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const QByteArray removed = before.mid(prefix, before.size() - prefix - suffix);
    const QByteArray added = after.mid(prefix, after.size() - prefix - suffix);
    if (removed.contains('\n') || added.count('\n') > 3)
        abort();
    return 0;
}
