/*
 * Finds the pictures in an article's HTML, stores them on disk and points their src values at the
 * stored files. LocalizeImages scans the body with FindImages, puts the distinct addresses into
 * one Batch, and lets pool threads and the calling thread take them by index. Each taken address
 * goes through the ImageStore, which lets one caller at a time work on a file stem and remembers
 * failures across articles. The body is edited at the end, by the calling thread, once every
 * picture has a result.
 */
#include "ArticleImages.h"

#include "DurableFile.h"
#include "ThreadPool.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace quelmark {
namespace {

// How many pictures of one article are fetched at once.
constexpr int picturesAtOnce = 4;

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

// The address as it goes on the wire (a character outside ASCII as "?", as every request).
QByteArray wireBytes(const QString &address)
{
    QByteArray out;
    out.reserve(address.size());
    for (QChar c : address)
        out.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    return out;
}

// The media type of a Content-Type value, lower case, without its parameters.
QByteArray mediaType(const QByteArray &contentType)
{
    return contentType.split(';').value(0).trimmed().toLower();
}

// Must list every ending ImageFileExtension can return: Obtain looks for a stored picture under
// these names, and one missing here would be fetched again by each caller.
const char *const fileEndings[] = {"jpg", "png", "gif", "webp", "bmp", "svg", "img"};

// The ending depends on the reply, so the file name is known only after the fetch. Obtain calls
// this without holding its mutex.
Result<QString> fetchAndSave(const QString &folder, const QString &stem, const QString &address,
                             const QByteArray &referer, const FetchLimits &limits)
{
    const FetchResult fetched = FetchPage(address, limits, referer);
    if (!fetched.ok)
        return Failure{fetched.error};
    const QString ending = ImageFileExtension(fetched.body, fetched.contentType);
    if (ending.isEmpty()) {
        if (fetched.body.isEmpty())
            return Failure{QStringLiteral("回复为空")};
        const QByteArray type = mediaType(fetched.contentType);
        return Failure{QStringLiteral("回复不是图片：Content-Type %1")
                           .arg(type.isEmpty() ? QStringLiteral("缺失") : QString::fromLatin1(type))};
    }
    const QString name = stem + QLatin1Char('.') + ending;
    const Result<CreateOutcome> created = CreateFileOnce(folder + QLatin1Char('/') + name, fetched.body);
    if (!created)
        return Failure{QStringLiteral("无法保存：%1").arg(created.error())};
    return name;
}

// The pictures of one article, shared by the threads that fetch them.
struct Batch {
    QStringList addresses;
    QString folder;
    QByteArray referer;
    FetchLimits limits;
    ImageStore *store = nullptr;  // used only while the article's worker waits for the batch

    // The next index to hand out. fetch_add gives each index to one thread, so no two threads fill
    // the same slot; it may run past the last address.
    std::atomic<qsizetype> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    // One slot per address, sized before a helper starts and empty until that picture is settled.
    std::vector<std::optional<Result<QString>>> got;
    qsizetype done = 0;

    // Fetches pictures until none is left to take.
    void drain()
    {
        for (;;) {
            const qsizetype i = next.fetch_add(1);
            if (i >= addresses.size())
                return;
            std::optional<Result<QString>> r;
            try {
                r.emplace(store->Obtain(folder, addresses[i], referer, limits));
            } catch (const std::exception &e) {
                // An exception must become a result too: without one, done would never reach the
                // number of addresses and LocalizeImages would wait forever.
                r.emplace(Failure{QString::fromLocal8Bit(e.what())});
            }
            {
                std::lock_guard lock(mutex);
                got[size_t(i)] = std::move(r);
                ++done;
            }
            changed.notify_all();
        }
    }
};

} // namespace

QString DecodeCharacterReferences(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), u'&'}, {QStringLiteral("lt"), u'<'}, {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'}, {QStringLiteral("apos"), u'\''}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype semi = text[i] == u'&' ? text.indexOf(u';', i + 1) : -1;
        // Rules out "&;" and a semicolon too far off to belong to this "&". For "&#x1F600;" the
        // distance is 8.
        if (semi > i + 1 && semi - i <= 12) {
            const QStringView ref = text.sliced(i + 1, semi - i - 1);
            bool ok = false;
            char32_t code = 0;
            if (ref.startsWith(u"#x") || ref.startsWith(u"#X"))
                code = ref.sliced(2).toUInt(&ok, 16);
            else if (ref.startsWith(u'#'))
                code = ref.sliced(1).toUInt(&ok, 10);
            // Zero, surrogates and values past the Unicode range are refused. They match no name
            // below either, so "&#0;" is copied as it stands.
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                out += QString::fromUcs4(&code, 1);
                i = semi + 1;
                continue;
            }
            if (const auto c = named.constFind(ref.toString()); c != named.constEnd()) {
                out += *c;
                // Continuing behind the semicolon decodes each reference once: "&amp;lt;" becomes
                // "&lt;", not "<".
                i = semi + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

QList<ImageRef> FindImages(QStringView content)
{
    QList<ImageRef> found;
    const qsizetype n = content.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = content.indexOf(u'<', i);
        if (lt < 0 || lt + 4 > n)
            break;
        i = lt + 1;
        // The character after the name must end it, so "<image" is passed over. The scan then goes
        // on right behind this "<".
        if (content.sliced(lt + 1, 3).compare(u"img", Qt::CaseInsensitive) != 0
            || (lt + 4 < n && !isBlank(content[lt + 4]) && content[lt + 4] != u'/' && content[lt + 4] != u'>'))
            continue;
        // The attributes, one after the other, up to the end of the tag; the first src counts.
        qsizetype p = lt + 4;
        bool seenSrc = false;
        while (p < n) {
            while (p < n && (isBlank(content[p]) || content[p] == u'/'))
                ++p;
            if (p >= n || content[p] == u'>')
                break;
            const qsizetype nameStart = p;
            while (p < n && !isBlank(content[p]) && content[p] != u'=' && content[p] != u'>' && content[p] != u'/')
                ++p;
            const QStringView name = content.sliced(nameStart, p - nameStart);
            qsizetype q = p;
            while (q < n && isBlank(content[q]))
                ++q;
            if (q >= n || content[q] != u'=')
                continue;  // an attribute without a value
            ++q;
            while (q < n && isBlank(content[q]))
                ++q;
            qsizetype valueStart = q, valueEnd = q;
            if (q < n && (content[q] == u'"' || content[q] == u'\'')) {
                const qsizetype close = content.indexOf(content[q], q + 1);
                if (close < 0) {
                    p = n;  // an unclosed value runs to the end: no picture in it
                    break;
                }
                valueStart = q + 1;
                valueEnd = close;
                p = close + 1;
            } else {
                // A bare value ends at a blank or ">", not at "/", which is part of an address.
                while (q < n && !isBlank(content[q]) && content[q] != u'>')
                    ++q;
                valueEnd = q;
                p = q;
            }
            if (seenSrc || name.compare(u"src", Qt::CaseInsensitive) != 0)
                continue;
            seenSrc = true;
            // The address is decoded and trimmed, but the stored position and length describe the
            // raw text, because that is what LocalizeImages replaces.
            const QString address = DecodeCharacterReferences(content.sliced(valueStart, valueEnd - valueStart)).trimmed();
            if (address.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
                found.append({valueStart, valueEnd - valueStart, address});
        }
        // Going on behind the attributes keeps a "<img" inside a quoted value from being taken for
        // a tag.
        i = qMax(i, p);
    }
    return found;
}

QString ImageFileStem(const QString &address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).left(16).toHex());
}

// The signature outranks the declared type: PNG bytes sent as text/html still give "png". The type
// is consulted only when no signature matches.
QString ImageFileExtension(const QByteArray &bytes, const QByteArray &contentType)
{
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("gif");
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    const QByteArray type = mediaType(contentType);
    if (bytes.isEmpty() || !type.startsWith("image/"))
        return {};
    return type == "image/svg+xml" ? QStringLiteral("svg") : QStringLiteral("img");
}

Result<QString> ImageStore::Obtain(const QString &folder, const QString &address, const QByteArray &referer,
                                   const FetchLimits &limits)
{
    const QString stem = ImageFileStem(address);
    {
        std::unique_lock lock(mutex);
        // A caller that waited here runs the checks below afresh, and so picks up the file or the
        // failure the first caller left.
        settled.wait(lock, [&] { return !inFlight.contains(stem); });
        if (const auto reason = broken.constFind(stem); reason != broken.constEnd())
            return Failure{*reason};
        for (const char *ending : fileEndings) {
            const QString name = stem + QLatin1Char('.') + QLatin1String(ending);
            if (QFileInfo::exists(folder + QLatin1Char('/') + name))
                return name;
        }
        // Marked under the same lock as the checks above; otherwise two callers could both find
        // nothing and fetch the same picture.
        inFlight.insert(stem);
    }
    std::optional<Result<QString>> got;
    try {
        got.emplace(fetchAndSave(folder, stem, address, referer, limits));
    } catch (const std::exception &e) {
        // Caught so that the stem leaves inFlight below; a stem left there would block later
        // callers for it.
        got.emplace(Failure{QString::fromLocal8Bit(e.what())});
    }
    {
        // The mark is removed and the failure recorded in one step, so a waiter cannot see the
        // stem free without its failure.
        std::lock_guard lock(mutex);
        inFlight.remove(stem);
        if (!*got)
            broken.insert(stem, got->error());
    }
    settled.notify_all();
    return std::move(*got);
}

QList<ImageFailure> LocalizeImages(QString &content, const QString &articleAddress, const QString &folder,
                                   const QString &linkPrefix, ImageStore &store, const FetchLimits &limits)
{
    const QList<ImageRef> refs = FindImages(content);
    if (refs.isEmpty())
        return {};
    // Shared, because a helper may start after this function has returned; its copy of the pointer
    // keeps the batch alive.
    auto batch = std::make_shared<Batch>();
    QHash<QString, qsizetype> slotOf;
    for (const ImageRef &ref : refs) {
        // A picture used twice gets one slot: addresses A, B, A give slots 0, 1 and 0.
        if (!slotOf.contains(ref.address)) {
            slotOf.insert(ref.address, batch->addresses.size());
            batch->addresses.append(ref.address);
        }
    }
    batch->folder = folder;
    batch->referer = wireBytes(articleAddress);
    batch->limits = limits;
    batch->store = &store;
    batch->got.resize(size_t(batch->addresses.size()));

    // Helpers on pool threads take pictures beside this thread; one that starts only after the
    // batch is done finds nothing left and ends.
    const qsizetype helpers = qMin<qsizetype>(batch->addresses.size(), picturesAtOnce) - 1;
    for (qsizetype h = 0; h < helpers; ++h)
        StartOnThreadPool([batch] { batch->drain(); }, ThreadPriority::Normal);
    // Working here as well lets the batch finish even when no pool thread becomes free.
    batch->drain();
    {
        std::unique_lock lock(batch->mutex);
        // No index is left, but helpers may still be fetching their last picture. After this wait
        // the slots no longer change and are read without the lock.
        batch->changed.wait(lock, [&] { return batch->done == batch->addresses.size(); });
    }

    // From back to front, since a replacement changes the length of the text: with values at 10
    // and 80, replacing the one at 80 first leaves position 10 valid.
    for (qsizetype i = refs.size() - 1; i >= 0; --i) {
        const Result<QString> &got = *batch->got[size_t(slotOf.value(refs[i].address))];
        if (got)
            content.replace(refs[i].valueStart, refs[i].valueLength, linkPrefix + *got);
    }
    QList<ImageFailure> failures;
    // Walks addresses, not references, so a picture that stands twice in the article is reported
    // and counted once.
    for (qsizetype i = 0; i < batch->addresses.size(); ++i) {
        const Result<QString> &got = *batch->got[size_t(i)];
        if (!got)
            failures.append({batch->addresses[i], got.error()});
    }
    store.CountFailed(int(failures.size()));
    return failures;
}

} // namespace quelmark
