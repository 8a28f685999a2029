// Any config.ini, then one write, then reading back: the value reads back as written, and every
// line the write does not own is still there, byte for byte and in order.
#include "ProfileFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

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

QList<QByteArray> lines(const QByteArray &bytes)
{
    QList<QByteArray> out = bytes.split('\n');
    for (QByteArray &l : out)
        if (l.endsWith('\r'))
            l.chop(1);
    return out;
}

} // namespace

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
    try {
        WriteProfileString(path(), section, QStringLiteral("lastURL"), value);
    } catch (const ProfileWriteError &) {
        abort();  // a writable file is always written
    }
    if (ReadProfileString(path(), section, QStringLiteral("lastURL")) != value)
        abort();

    // Every line before is still there in order; at most two were added and one replaced.
    QFile f(path());
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> after = lines(f.readAll());
    const QList<QByteArray> old = lines(before);
    qsizetype j = 0, kept = 0;
    for (const QByteArray &line : old) {
        while (j < after.size() && after[j] != line)
            ++j;
        if (j < after.size()) {
            ++kept;
            ++j;
        }
    }
    if (kept < old.size() - 1 || after.size() > old.size() + 3)
        abort();
    return 0;
}
