#include "WordpressExport.h"

#include "CopyFileWrite.h"
#include "EpubRecord.h"
#include "IndexCursor.h"
#include "PictureAddresses.h"
#include "PlainFile.h"
#include "SavedArticles.h"
#include "SavedPageRead.h"
#include "WordpressPictures.h"
#include "WxrBody.h"
#include "WxrItems.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>
#include <QUrl>

namespace quelmark {
namespace {

// Names how the export is made from its sources: an export of another making is made again.
const QByteArray making = "quelmark-wxr 1";

// Post ids stay below 2^52 and attachments' between 2^52 and 2^53: every id is exact as a
// JavaScript number, which the importers written in it read ids as.
constexpr qint64 postIds = qint64(1) << 52;

QString recordFile(const BackupLayout &layout)
{
    return layout.userFolder() + QStringLiteral("/.") + layout.folderName + QStringLiteral(".wordpress.record");
}

// One saved article, once: what names it and the state of its page.
struct Source {
    SavedArticle article;
    QString id;  // SavedArticleId
    std::optional<FileState> page;
};

QList<Source> sourcesOf(const BackupIndex &index)
{
    QList<Source> sources;
    QSet<QString> seen;
    for (const SavedArticle &a : index.articles()) {
        QString id = a.articleId();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const QString path = index.layout().articleFolder() + QLatin1Char('/') + a.fileName();
        sources.append({a, std::move(id), StateOf(path)});
    }
    return sources;
}

// What the export is made from besides the pages, as one hash: its making, the blog's address,
// where the pictures are put, and the pictures' addresses (what the posts' pictures name).
QString sourcesDigest(const QString &source, const QString &pictures, const BackupLayout &layout)
{
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(making + '\n' + source.toUtf8() + '\n' + pictures.toUtf8() + '\n');
    const std::optional<FileState> addresses = StateOf(PictureAddressesFile(layout.imageFolder()));
    sha1.addData("addresses " + QByteArray::number(addresses ? addresses->bytes : -1) + ' '
                 + QByteArray::number(addresses ? addresses->modifyTime : -1) + '\n');
    return QString::fromLatin1(sha1.result().toHex());
}

// The post id of an article: the service's id read as a hexadecimal number (the blog's articles
// differ in its last digits, which the id keeps), or a hash of what names it otherwise.
qint64 postIdOf(const QString &id)
{
    if (id.startsWith(QLatin1String("blog_"))) {
        bool ok = false;
        const quint64 n = id.sliced(5).right(13).toULongLong(&ok, 16);
        if (ok && n % quint64(postIds) != 0)
            return qint64(n % quint64(postIds));
    }
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256);
    quint64 n = 0;
    for (int k = 0; k < 8; ++k)
        n = (n << 8) | quint64(static_cast<unsigned char>(hash[k]));
    return qint64(n % quint64(postIds - 1)) + 1;
}

// An attachment's id: from its post's and its file's name, above every post's.
qint64 attachmentIdOf(qint64 postId, const QString &file)
{
    const QByteArray hash
        = QCryptographicHash::hash(QByteArray::number(postId) + '/' + file.toUtf8(), QCryptographicHash::Sha256);
    quint64 n = 0;
    for (int k = 0; k < 8; ++k)
        n = (n << 8) | quint64(static_cast<unsigned char>(hash[k]));
    return postIds + qint64(n % quint64(postIds));
}

// Where the export names a picture file: under the address the user put the picture folder at,
// or at the address it came from (kept beside the pictures, or else read from the page).
class PictureAddressBook {
public:
    PictureAddressBook(const BackupLayout &layout, QString under)
        : under(std::move(under))
        , kept(this->under.isEmpty() ? ReadPictureAddresses(layout.imageFolder()) : QHash<QString, QString>())
    {
        if (!this->under.isEmpty() && !this->under.endsWith(QLatin1Char('/')))
            this->under += QLatin1Char('/');
    }
    // The page of the article whose pictures are asked next.
    void readPage(QStringView page)
    {
        inPage.clear();
        if (!under.isEmpty())
            return;
        for (qsizetype at = page.indexOf(BackupLayout::imageLinkPrefix()); at >= 0;
             at = page.indexOf(BackupLayout::imageLinkPrefix(), at + 1)) {
            const qsizetype end = page.indexOf(QLatin1Char('"'), at);
            const QString file
                = page.sliced(at + BackupLayout::imageLinkPrefix().size(),
                              (end < 0 ? page.size() : end) - at - BackupLayout::imageLinkPrefix().size())
                      .toString();
            if (!kept.contains(file)) {
                inPage = PictureAddressesInPage(page);
                return;
            }
        }
    }
    QString operator()(const QString &file) const
    {
        if (!under.isEmpty())
            return under + QString::fromLatin1(QUrl::toPercentEncoding(file));
        if (const auto k = kept.constFind(file); k != kept.constEnd())
            return *k;
        return inPage.value(file);
    }

private:
    QString under;
    QHash<QString, QString> kept;
    QHash<QString, QString> inPage;
};

QString postNameOf(const QString &id, qint64 postId)
{
    if (id.startsWith(QLatin1String("blog_")))
        return id.toLower();
    return QStringLiteral("post-%1").arg(postId);
}

// An article's time in the service's time zone: the heading's, or else when its page was saved.
QDateTime postTime(const ArticleHeading &heading, const std::optional<FileState> &page)
{
    const QTimeZone service(serviceUtcOffsetSeconds);
    if (heading.time.isValid())
        return QDateTime(heading.time.date(), heading.time.time(), service);
    const qint64 ns = page ? page->modifyTime : 0;
    return QDateTime::fromMSecsSinceEpoch(ns / 1'000'000, service);
}

// The heading block of the page at path: its bytes read up to the body block.
std::optional<ArticleHeading> readHeading(const QString &path)
{
    PlainFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray start;
    while (!file.atEnd()) {
        const QByteArray more = file.read(64 * 1024);
        if (more.isEmpty())
            break;
        start += more;
        if (HeadingEnd(start) >= 0)
            break;
    }
    return ReadSavedHeading(start);
}

// The channel's categories and tags, each once, in the order the posts first name them. Two
// names of one kind with one slug ("R&D", "RD") would be one term to an importer: the later
// takes the slug with "-2" (then "-3" ...) as WordPress makes a slug unique, so an export of
// the same backup names them the same each time.
class Terms {
public:
    struct Kind {
        QHash<QString, WxrTerm> byName;
        QSet<QString> nicenames;
        QList<WxrTerm> list;
    };

    WxrTerm add(Kind &kind, const QString &name)
    {
        if (const auto found = kind.byName.constFind(name); found != kind.byName.constEnd())
            return *found;
        WxrTerm term{++last, name, WordpressNicename(name)};
        if (term.nicename.isEmpty())  // a name of signs alone
            term.nicename = QStringLiteral("term-%1").arg(term.id);
        const QString slug = term.nicename;
        for (int n = 2; kind.nicenames.contains(term.nicename); ++n)
            term.nicename = slug + QStringLiteral("-%1").arg(n);
        kind.nicenames.insert(term.nicename);
        kind.byName.insert(name, term);
        kind.list.append(term);
        return term;
    }
    WxrTerm category(const QString &name) { return add(categories, name); }
    WxrTerm tag(const QString &name) { return add(tags, name); }

    Kind categories, tags;

private:
    int last = 0;
};

// Writes into a file in pieces, holding at most a few of them.
class Sink {
public:
    explicit Sink(QFile &file) : file(file) {}
    bool put(const QByteArray &bytes)
    {
        pending += bytes;
        return pending.size() < (1 << 20) || flush();
    }
    // The pending bytes written; a disk that takes part of them is asked again for the rest, which
    // it then refuses with its reason (a write cut short leaves the file no error to say).
    bool flush()
    {
        bool ok = true;
        for (qsizetype done = 0; ok && done < pending.size();) {
            const qint64 wrote = file.write(pending.constData() + done, pending.size() - done);
            ok = wrote > 0;
            done += ok ? wrote : 0;
        }
        pending.clear();
        return ok && file.flush();
    }

private:
    QFile &file;
    QByteArray pending;
};

// The export written into a file: the channel from every page's heading first (it lists every
// category and tag before the first post), then one post a page with its pictures.
class ExportWrite {
public:
    ExportWrite(const BackupLayout &layout, const QString &baseAddress, const QString &pictures,
                const QList<Source> &sources)
        : layout(layout)
        , baseAddress(baseAddress)
        , pictures(pictures)
        , sources(sources)
    {
    }

    Status write(const QString &temp)
    {
        channelFromHeadings();
        QFile out(temp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return Failure{QStringLiteral("无法写入（%1）").arg(out.errorString())};
        Sink sink(out);
        PictureAddressBook addresses(layout, pictures);
        if (!sink.put(WxrHead(channel)))
            return Failure{QStringLiteral("无法写入（%1）").arg(out.errorString())};
        for (const Source &s : sources) {
            if (!writePost(s, addresses, sink))
                return Failure{QStringLiteral("无法写入（%1）").arg(out.errorString())};
        }
        if (!sink.put(WxrTail()) || !sink.flush())
            return Failure{QStringLiteral("无法写入（%1）").arg(out.errorString())};
        out.close();
        return {};
    }

    QStringList leftOut;    // a line for each article that is not in it
    qsizetype unknown = 0;  // pictures shown whose address is not known

private:
    QString pagePath(const Source &s) const { return layout.articleFolder() + QLatin1Char('/') + s.article.fileName(); }

    void channelFromHeadings()
    {
        for (const Source &s : sources) {
            const std::optional<ArticleHeading> heading = readHeading(pagePath(s));
            if (!heading)
                continue;
            if (!heading->category.isEmpty())
                terms.category(heading->category);
            for (const QString &tag : heading->tags)
                terms.tag(tag);
            const QDateTime time = postTime(*heading, s.page).toUTC();
            if (!channel.newest.isValid() || time > channel.newest)
                channel.newest = time;
        }
        channel.author = QUrl::fromPercentEncoding(layout.userName.toUtf8());
        channel.title = channel.author + QStringLiteral("的博客");
        channel.link = baseAddress + layout.userName;
        channel.categories = terms.categories.list;
        channel.tags = terms.tags.list;
    }

    // One post and its pictures into sink; false when sink could not take them (a page that
    // cannot be read is left out, and said).
    bool writePost(const Source &s, PictureAddressBook &addresses, Sink &sink)
    {
        PlainFile page(pagePath(s));
        if (!page.open(QIODevice::ReadOnly)) {
            leftOut.append(
                QStringLiteral("WordPress 导出文件中缺了一篇文章：%1（%2）").arg(page.fileName(), page.errorString()));
            return true;
        }
        const QByteArray bytes = page.readAll();
        const SavedPageFacts facts = ReadSavedPage(bytes);
        WxrPost post;
        post.id = postIdOf(s.id);
        post.name = postNameOf(s.id, post.id);
        post.title = facts.ownTitle.isEmpty() ? QStringLiteral("无题") : facts.ownTitle;
        post.link = s.article.webURL;
        post.time = postTime(facts.heading, s.page);
        post.isPrivate = facts.isPrivate;
        addresses.readPage(QString::fromUtf8(bytes));
        ExportedBody body = ExportBody(facts.body, addresses, baseAddress);
        post.body = std::move(body.body);
        unknown += body.unknown.size();
        if (!facts.heading.category.isEmpty())
            post.categories.append(terms.category(facts.heading.category));
        for (const QString &tag : facts.heading.tags)
            post.tags.append(terms.tag(tag));
        return sink.put(WxrPostItem(post, channel.author)) && writeAttachments(post, body.pictures, sink);
    }

    bool writeAttachments(const WxrPost &post, const QList<std::pair<QString, QString>> &shown, Sink &sink)
    {
        for (const auto &[file, url] : shown) {
            WxrAttachment picture;
            picture.id = attachmentIdOf(post.id, file);
            picture.parent = post.id;
            picture.name = file.section(QLatin1Char('.'), 0, 0);
            picture.title = file;
            picture.file = file;
            picture.url = url;
            picture.time = post.time;
            if (!sink.put(WxrAttachmentItem(picture, channel.author)))
                return false;
        }
        return true;
    }

    const BackupLayout &layout;
    const QString &baseAddress;
    const QString &pictures;
    const QList<Source> &sources;
    Terms terms;
    WxrChannel channel;
};

}  // namespace

QString WordpressFile(const BackupLayout &layout)
{
    return layout.userFolder() + QLatin1Char('/') + layout.folderName + QStringLiteral(".wordpress.xml");
}

Status RefreshWordpress(const BackupLayout &layout, const QString &baseAddress, QStringList *notes)
{
    return RefreshWordpress(BackupIndex(layout), baseAddress, notes);
}

Status RefreshWordpress(const BackupIndex &index, const QString &baseAddress, QStringList *notes)
{
    const BackupLayout &layout = index.layout();
    const CopyFile copy{WordpressFile(layout), recordFile(layout), QStringLiteral("文件"),
                        QStringLiteral("WordPress 导出文件没有写成：%1，%2")};
    if (NotPlainFile(copy.path) == symbolicLinkReason)
        return Failure{copy.failedLine.arg(copy.path, symbolicLinkReason)};
    const QString pictures = ReadWordpressPictures(layout);
    if (const QString problem
        = WordpressPicturesProblem(pictures, QStringLiteral("config.ini 中的 ") + wordpressPicturesKey);
        !problem.isEmpty())
        return Failure{copy.failedLine.arg(copy.path, problem)};
    const CopySources from = CopySourcesNow(index, sourcesDigest(baseAddress + layout.userName, pictures, layout));
    if (const CopyState state = CopyStateNow(copy, from, index); state.upToDate()) {
        KeepRecordCurrent(copy, *state.record, from);
        return {};
    }
    const QList<Source> sources = sourcesOf(index);
    ExportWrite exported(layout, baseAddress, pictures, sources);
    const Status written = WriteCopyFile(copy, [&](const QString &temp, BookRecord &made) {
        const Status s = exported.write(temp);
        made.sources = from;
        made.complete = exported.leftOut.isEmpty();
        return s;
    });
    if (written && exported.unknown > 0 && notes)
        notes->append(QStringLiteral("WordPress 导出文件中有 %1 张图片不知道原来的地址，仍指向备份中的 images/；"
                                     "用 --wordpress-pictures 网址 指明 images/ 放在网上的地方。")
                          .arg(exported.unknown));
    return CopyRefreshed(exported.leftOut, written);
}

}  // namespace quelmark
