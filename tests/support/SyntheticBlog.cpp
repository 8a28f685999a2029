#include "SyntheticBlog.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

namespace quelmark::test {
namespace {

// What a lazily loaded image has in src, while its real address stands in real_src.
const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");

// Small pictures that browsers show (120 x 80 pixels, the GIF 1 x 1), one of each kind.
const QByteArray jpegPicture = QByteArray::fromBase64(
    "/9j/4AAQSkZJRgABAQAAAQABAAD/4gHYSUNDX1BST0ZJTEUAAQEAAAHIAAAAAAQwAABtbnRyUkdCIFhZWiAH4AABAAEAAAAAAABhY3NwAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAA9tYAAQAAAADTLQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAlkZXNjAAAA8AAAACRyWFlaAAABFAAAABRnWFlaAAABKAAAABRiWFlaAAABPAAAABR3dHB0AAABUAAAABRyVFJDAAABZAAAAChn"
    "VFJDAAABZAAAAChiVFJDAAABZAAAAChjcHJ0AAABjAAAADxtbHVjAAAAAAAAAAEAAAAMZW5VUwAAAAgAAAAcAHMAUgBHAEJYWVogAAAAAAAA"
    "b6IAADj1AAADkFhZWiAAAAAAAABimQAAt4UAABjaWFlaIAAAAAAAACSgAAAPhAAAts9YWVogAAAAAAAA9tYAAQAAAADTLXBhcmEAAAAAAAQA"
    "AAACZmYAAPKnAAANWQAAE9AAAApbAAAAAAAAAABtbHVjAAAAAAAAAAEAAAAMZW5VUwAAACAAAAAcAEcAbwBvAGcAbABlACAASQBuAGMALgAg"
    "ADIAMAAxADb/2wBDAA0JCgsKCA0LCgsODg0PEyAVExISEyccHhcgLikxMC4pLSwzOko+MzZGNywtQFdBRkxOUlNSMj5aYVpQYEpRUk//2wBD"
    "AQ4ODhMREyYVFSZPNS01T09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT09PT0//wAARCABQAHgDASIAAhEB"
    "AxEB/8QAGgABAAIDAQAAAAAAAAAAAAAAAAIEAQUGA//EACoQAAIBAwIFAwQDAAAAAAAAAAABAgMEMREhBRITQVFSYaEUIiMyQqLB/8QAGgEB"
    "AAMBAQEAAAAAAAAAAAAAAAIDBQQBBv/EACcRAAIBAgQGAgMAAAAAAAAAAAACAQMRBBIUIQUTMWFioSLhMkGx/9oADAMBAAIRAxEAPwDcAA0j"
    "PAAAAAAAAAABOFKU8LbyyFSolNczzaCSqzTZYIA9/pn6/g850pQytvKKKWNoVWyo25Y+HqJF2ggADqKQAAAAAAedetChSdSb2XbySqVI0qbn"
    "N6RWTQ3dzK5q8z2iv1Xgg75YJouaTYWXEOtVdOtpFyf2v/DYHMG44de9aKpVX+RYfqIo99pJOlt4L4ALSonShzz0eO5cS0WiK9rmRYPmOLVW"
    "avknpBsYJIinm/cgPdaMAyzrKdWHJPRY7ED3usxPA+xwVVquHV26mFiEhKkrAAB1FIMSkoxcpNJLdtmcZNLxC968unTf41/YizZYJKuaSF9d"
    "u5qaR1VOOF59yqAc0zebydERbYBNxacXo1hoA8PTeWF4riHLPapHPv7ls5mE5U5qcHpJYZvrO6jc0tcTX7I6Ee+0lDpbeC3SnyT1eO5cW61R"
    "QJwqyhh7eGZ3EOHziJzp+X9OjDYrlfFuhcD2WrK/1L9Hyec6sp5e3hGbS4TXZrPtB2PjacR8d5FWfPPVYwiAB9JTprTSEXpBks0s0tIABMia"
    "niV7zt0KT+3+TXf2NcZBlNi5mbzBOKsRFrGAZBHVdj3ndjAMgarsOd2ME6NWdGoqlN6NfJEHuq7DndjoLa4hcUlOGe68M9jmQWxj/H2VXOmB"
    "zIGv8ff0LnTA5kDX+Pv6FzpgcyBr/H39C4ABnkQAAAAAAAAAAAAAAAAAAAAD/9k=");
const QByteArray pngPicture = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAHgAAABQCAYAAADSm7GJAAAHYklEQVR4Aexaa2wUVRQ+u91uadOWYklB3sZHjESNjz8mEiDExPhDiYo/+GH0"
    "B5AIgSCiYHxioghCaAMm4g8MT4nvCBVJTGgQUaNSMASoKC19L7S0S7tt9+l+09Suy7R7Z++9Mzu3t+lsZ+895zvfOV9n587Z661vq03oQ90a"
    "eEn/KF0BLbDS8hJpgbXAildA8fT0FawFVrwCiqenr2AtsJIVGDNJ6StYcam1wFpgxSugeHr6Cs5S4EQkQqHf/qCrOz6ilnVvUNPyF6nh2aXG"
    "0bRiDbWsf9OYC/1+ihLRKDn143UqsFvjxnt66dq+g9S4ZAUFPqiinuMnKVx/maIdnZQIh40jerWDwpcajLnA5kpqXLrS8IGv3XlrgRkrnohE"
    "KXjoCDWtWkvd335H8f4BRk+ieChk+MA3ePh7AhazM6ehFpihgBCofeMW6tz7KcV7Qwwe5ibw7dxzgK5UfmiIbm4ldlQLnKGekZZWan1tA/Wf"
    "PZfBkn0a9+7W19+hSHMLu1OWlmkCZ4miqFssGKTApm0UaWkTnmGkuTV5D6+kWHdQOHYqYE4IfOLnOsKRSszpc6x8A5urKNLWLo1KpLWdAlur"
    "pK6yHRf41JkGqj5aaxw4l1ZNi8DBw0do4K+LFr2smw9cuEiIZd2TzcNRgf++1E5ffPMrJZJcceAcY8m3jv7iY7P7q0O2cej++rC0j2rHBG4L"
    "dNOegyconoC0g7XEOcYwNzjizGvXZ18mH4P6bQse7+sjxJQR0BGBOzp7aNfeGgqHb+zwYAxzsJGRcCZMPBL1HDueyUz4fE/Nj1IenWwXOBQa"
    "oF37auh6z8hXCOZgA1vhlcwA2H/2fHLRE8tgJX4azQ/EFo1sq8CRaIw+2X+cOq/1ZswDNrCFT0ZjgQZ9p88IRLMGJSO2bQLH4nE68PlJamrp"
    "ZM4atvCBL7NTVobDTuFkX3n4nb1nMmLbJjBWyOfrrHdu4ANfu0qNFbRdsdLjyIhti8A/1Jyl2j8vp+fD/B6+wGB24DCMdXVxePO5yogtXWA0"
    "L0SIAwxg8ZVw7HlLFfjchWajkSGqrPioBqYoPDOcvLIys2FbxmTEliZwY3OHsahC80JUdYCFRRewRWGm4+SNL00fsu29jNhSBEaTAo840Vhc"
    "eHGACWzEEA6eBPTPmpF8deZXRmzhAgev9xmNjL6+sLQqARuNEMQSHaTw3ntEQzLjFT14P7Mtq6FQgQcGIoQ2I5oUrASytUMMxELMbDHM/MbN"
    "vpM8+T6zKaljHl8ejZt9l/AYowtsIRyaEfiioP2K3C+wUykhFmIiduo4z7m3qIiK5z7MA5GVb/G8OVL+sYQIjMUPVrj/1AeySo7HCTERGxx4"
    "cFJ9y55eSB5/fuqQ1HPEKlv0pJQYQgSuPnqaq5HBmxkaIeDAizPkj8eVkgXzh95K/1v66CMkYwUN4twCY6vNT7/UAcvRAxzARRSJskULyT9j"
    "uii4EXEKbr+Vyp56YsR53gkugdFZqj5ay8tBmD+4gJMIQNyLK15ZTb7yCSLgTDHyJ0+iirWryFNQYDovYjBrgbG1Bve+4f0YIujwYYALOIEb"
    "H9Kgt6/8Jqp4eTV5CwsHBwS+5pWWUMW61ZRXKrexkpXA2FKD1avIhY2o2oETuIGjCEz/zBk0rWoTFdxxmwg4A6Pw7tk0dcu7lD95svFe5otl"
    "gdFBwvMnttbIJMaDDW7gCK48OEO+3pISuvmtV2nisueJZzGEq7Z8yXM0af0aAuYQvsy/lgTGFhp0kLClRiYpEdjgCK7gbBnPzMHrpeL5c2nq"
    "tvdp/OOPkXcc+30T93P4TK3cRCUL5hElscxCyBhjFhhbZ9ADRgdJBhEZmOAKzuAuCh/34wmLn6HpH283FkjFcx4i/y0zyTexnDx+v3Hg3u1P"
    "9rQxV/HSSpq+s4rgA19RPFhxmARGpwjf4mALDStwrtiBM7gjB5GcPPn5VPTAfTRx+TKa8t7bNG37Fpq5e6dxTNuxlaZs3GDMob/s8fnIqR8m"
    "gbEyxdYZp0jyxgV35MCL40b/jAJjJwU6RW5MLpUzckAuqWNj4XxUgdE0UKkoyAU5jQVhh3IcUWBsjVHxYw05IbehAqj+11RgbInBwgRNA9UK"
    "gJyQG3JULTezfG4QGM0BPFpga4yZgwpjyA05IlcV8hkth/8JjC0waA5gS4yZk0pjyBG5ImeV8krP5T+BsfUF7T00B9KNVH2PXJEzclc1R0Ng"
    "NAHQoMcWGFUTHSkv5IzcUYORbNw87sWiAytLbH1xcyI83JE7aoBa8ODkoq+32uHtNrlSFDRCUItc4SOKh3d/+06qn3VMH8kaoBaLd79AKh3G"
    "PVjUf4vGyb0KaIFzTxOhjLTADOV0s4kW2M3qMXDXAjMUyc0mWmA3q8fAXQvMUCQ3m2iB3aweA3ctMEOR3GyiBXazegzctcAMRXKzCY/Abs57"
    "zHDXAisutRZYC6x4BRRPT1/BWmDFK6B4evoK1gIrXgHF09NXsHWBXeWhBXaVXNbJaoGt18xVHlpgV8llney/AAAA//+ztYhmAAAABklEQVQD"
    "ALBOc4Q/0+gyAAAAAElFTkSuQmCC");
const QByteArray gifPicture = QByteArray::fromBase64("R0lGODlhAQABAIAAAAUEBAAAACwAAAAAAQABAAACAkQBADs=");
const QByteArray webpPicture = QByteArray::fromBase64(
    "UklGRioDAABXRUJQVlA4WAoAAAAgAAAAdwAATwAASUNDUMgBAAAAAAHIAAAAAAQwAABtbnRyUkdCIFhZWiAH4AABAAEAAAAAAABhY3NwAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAA9tYAAQAAAADTLQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAlkZXNjAAAA8AAAACRyWFlaAAABFAAAABRnWFlaAAABKAAAABRiWFlaAAABPAAAABR3dHB0AAABUAAAABRyVFJDAAABZAAAAChn"
    "VFJDAAABZAAAAChiVFJDAAABZAAAAChjcHJ0AAABjAAAADxtbHVjAAAAAAAAAAEAAAAMZW5VUwAAAAgAAAAcAHMAUgBHAEJYWVogAAAAAAAA"
    "b6IAADj1AAADkFhZWiAAAAAAAABimQAAt4UAABjaWFlaIAAAAAAAACSgAAAPhAAAts9YWVogAAAAAAAA9tYAAQAAAADTLXBhcmEAAAAAAAQA"
    "AAACZmYAAPKnAAANWQAAE9AAAApbAAAAAAAAAABtbHVjAAAAAAAAAAEAAAAMZW5VUwAAACAAAAAcAEcAbwBvAGcAbABlACAASQBuAGMALgAg"
    "ADIAMAAxADZWUDggPAEAALAMAJ0BKngAUAA+tVCeSiclIqGwGZkw4BaJZQDQXKthoGsYezGQ/UTPbJGG3epP2APDWLBHmmkOoMjWZlvH2Nrr"
    "yFWy36RlJU0oUcs6K+//shtIQ//oJ5rdaTVdAPFk2tXiIminVErm7ugEGlrgAP7wOENWk0eTl2QJR1Dnh35W4Qafm5Fcn2IfgOQVodir6N9T"
    "ECdv05J+EX4dnaVkQ2jXKN0ziX/3oRL0FaasOohYEMHJaNxwllazD5YuMPxBWJ2CeMpooalCS16pQENN2LYIR9bb//rHN6pLHt5I/aRYng30"
    "KeDCv8Q6g5I+rJmmbI/WFItA4cyGII0SGfgYMdl47LIjeLUfU85damKvdmNB27UWLG3PRm5WdreEXu90M6xoyiJ/0K9WMfrvqPsijX+fbfty"
    "rQ4cAAAAAAA=");

// A 160 x 100 BMP, 24 bits per pixel, a blue-to-orange sky over a green field: big enough to
// be seen on a page.
QByteArray bmpPicture()
{
    // Writes the low bytes of v, least significant first, as BMP stores its numbers: le(54, 4)
    // gives the bytes 36 00 00 00 in hex.
    auto le = [](quint32 v, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    constexpr int width = 160, height = 100;
    // The rows need no padding: 160 pixels of 3 bytes make 480, already the multiple of four that
    // BMP asks for.
    QByteArray pixels;
    pixels.reserve(width * height * 3);
    for (int y = 0; y < height; ++y) {  // bottom row first
        for (int x = 0; x < width; ++x) {
            // (x * x) % 7 is 0, 1, 2 or 4, so the field is 30 to 34 rows high with an uneven edge.
            // The colour sums below all stay under 256 and so fit a byte.
            const bool field = y < 30 + (x * x) % 7;
            pixels.append(char(field ? 40 : 220 - y));           // blue
            pixels.append(char(field ? 150 + y : 120 + x / 4));  // green
            pixels.append(char(field ? 60 : 40 + x));            // red
        }
    }
    // The positive height declares the rows bottom first, which is the order the loop above writes
    // them in.
    const QByteArray info = le(40, 4) + le(width, 4) + le(height, 4) + le(1, 2) + le(24, 2) + le(0, 4)
        + le(quint32(pixels.size()), 4) + le(2835, 4) + le(2835, 4) + le(0, 4) + le(0, 4);
    // File header and info header together, 54 bytes. With 160 * 100 * 3 = 48000 bytes of pixels
    // the file has 48054.
    const quint32 offset = 14 + 40;
    return "BM" + le(offset + quint32(pixels.size()), 4) + le(0, 4) + le(offset, 4) + info + pixels;
}

// The Content-Type a picture of the blog is served with, by the first word of its name: one
// without an image type, known by its signature alone.
QByteArray pictureType(const QString &name)
{
    if (name.startsWith(QLatin1String("direct")))
        return "application/octet-stream";
    if (name.startsWith(QLatin1String("rel")))
        return "image/gif";
    if (name.startsWith(QLatin1String("upper")))
        return "image/webp";
    if (name.startsWith(QLatin1String("shared")))
        return "image/bmp";
    if (name.startsWith(QLatin1String("big")))
        return "image/png";
    // What is left, such as the lazy, ent, album and plain names, ends in .jpg and gets JPEG bytes
    // from pictureBytes.
    return "image/jpeg";
}

}  // namespace

// bodyBytes is a minimum, counted in UTF-8 bytes as the page is sent, not in characters. The
// sentence has 73 bytes, so a bodyBytes of 100 gives (100 + 72) / 73 = 2 copies, or 146 bytes.
SyntheticBlog::SyntheticBlog(Options o) : options(std::move(o))
{
    const QString sentence = QStringLiteral("<p>春天来了，我们去郊外踏青。The quick brown fox jumps.</p>\n");
    const qsizetype sentenceBytes = sentence.toUtf8().size();
    if (options.bodyBytes > 0)
        filler = sentence.repeated((options.bodyBytes + sentenceBytes - 1) / sentenceBytes);
}

// The new articles take the next higher numbers and so come first in the list, pushing the older
// ones towards later pages.
void SyntheticBlog::publish(int n)
{
    std::lock_guard lock(mutex);
    count += n;
}

int SyntheticBlog::articleCount() const
{
    std::lock_guard lock(mutex);
    return count;
}

// Stored by number alone, so a title may be set before its article is published. It replaces the
// pattern in articleTitle and fileStem alike.
void SyntheticBlog::retitle(int k, const QString &title)
{
    std::lock_guard lock(mutex);
    titles.insert(k, title);
}

// The number stays taken and count does not fall, so the other articles keep their addresses; the
// list closes the gap.
void SyntheticBlog::unpublish(int k)
{
    std::lock_guard lock(mutex);
    removed.insert(k);
}

void SyntheticBlog::republish(int k)
{
    std::lock_guard lock(mutex);
    removed.remove(k);
}

void SyntheticBlog::setShownPages(int pages)
{
    std::lock_guard lock(mutex);
    options.shownPages = pages;
}

bool SyntheticBlog::isPublished(int k) const
{
    std::lock_guard lock(mutex);
    return k >= 0 && k < count && !removed.contains(k);
}

QList<int> SyntheticBlog::shownArticles(bool privateList) const
{
    QList<int> shown;
    for (int k = count - 1; k >= 0; --k) {
        if (!removed.contains(k) && privates.contains(k) == privateList)
            shown.append(k);
    }
    return shown;
}

void SyntheticBlog::makePrivate(int k)
{
    std::lock_guard lock(mutex);
    privates.insert(k);
    everPrivate.insert(k);
}

bool SyntheticBlog::isPrivate(int k) const
{
    std::lock_guard lock(mutex);
    return privates.contains(k);
}

bool SyntheticBlog::wasEverPrivate(int k) const
{
    std::lock_guard lock(mutex);
    return everPrivate.contains(k);
}

QString SyntheticBlog::privateListPath(int n) const
{
    return QStringLiteral("/blog_rebuild/blog/controllers/articlelist.php?uid=%1&p=%2&status=5")
        .arg(options.uid)
        .arg(n);
}

// Replaces the hook for requests that have not yet copied it; a call already under way finishes
// with the old one.
void SyntheticBlog::setFault(std::function<std::optional<Reply>(const Request &)> f)
{
    std::lock_guard lock(mutex);
    fault = std::move(f);
}

QString SyntheticBlog::homePath() const { return QLatin1Char('/') + options.userName; }

QString SyntheticBlog::listPath(int n) const
{
    return QStringLiteral("/s/articlelist_%1_0_%2.html").arg(options.uid).arg(n);
}

// Eight characters of the uid, then the number padded to six digits: article 42 ends in
// 000042.html. handle relies on this form when it reads the number back.
QString SyntheticBlog::articlePath(int k) const
{
    return QStringLiteral("/s/blog_%1%2.html").arg(options.uid.left(8)).arg(k, 6, 10, QLatin1Char('0'));
}

// The file name alone: mid(3) drops "/s/" and chopped(5) drops ".html".
QString SyntheticBlog::articleId(int k) const { return articlePath(k).mid(3).chopped(5); }

QList<SyntheticBlog::Link> SyntheticBlog::links(int k) const
{
    // Two negative targets are kept apart: -2 for a link within this blog to before its first
    // article, -1 for a link to another blog. For article 1 the first link leads to article 0 and
    // the third to none. linkMarkup picks the entries by index, so their order counts.
    const int none = -2;
    return {{QStringLiteral("较早的一篇"), k >= 1 ? k - 1 : none, {}},
            {QStringLiteral("较新的一篇"), k + 1, QStringLiteral("#comments")},
            {QStringLiteral("再早一篇"), k >= 2 ? k - 2 : none, QStringLiteral("#t_%1").arg(k - 2)},
            {QStringLiteral("本文第二部分"), k, QStringLiteral("#part2")},
            {QStringLiteral("别的博客"), -1, {}}};
}

// The links of links(k), each in another form: the service's own host, protocol-relative with a
// query, a capital HREF and single quotes, a bare value, and the page itself at a fragment. The
// newest article links the next one before it is published, as a series does; the two oldest
// link addresses before the first, which name no article.
QString SyntheticBlog::linkMarkup(int k, const QString &origin) const
{
    const QString host = origin.mid(7);
    const QList<Link> l = links(k);
    // The first arg call fills the markers %1 to %9 in one pass and the next one %10 to %13; each
    // single call after that takes the lowest one left. A marker added in the middle shifts all
    // that follow.
    return QStringLiteral("<p>系列：<a href=\"http://blog.sina.com.cn%1\">%2</a>\n"
                          "<a HREF='//%3%4?tj=1%5' target=_self>%6</a>\n"
                          "<a title=\"旧文\" href=%7%8%9>%10</a>\n"
                          "<a class=\"toc\" href=\"%7%11%12\">%13</a>\n"
                          "<a href=\"http://blog.sina.com.cn/s/blog_4b6b8ac20100%14.html\">%15</a></p>\n")
               .arg(articlePath(k - 1), l[0].text, host, articlePath(k + 1), l[1].fragment, l[1].text, origin,
                    articlePath(k - 2), l[2].fragment)
               .arg(l[2].text, articlePath(k), l[3].fragment, l[3].text)
               .arg(k, 4, 10, QLatin1Char('0'))
               .arg(l[4].text)
        + QStringLiteral("<p id=\"part2\">第二部分</p>\n");
}

// The query belongs to the later markup, the mode in which handle cuts it off again before it
// compares paths.
QString SyntheticBlog::articleAddress(int k, const QString &origin) const
{
    return origin + articlePath(k) + (options.laterMarkup ? QStringLiteral("?tj=1") : QString());
}

QString SyntheticBlog::articleTitle(int k) const
{
    if (const auto t = titles.constFind(k); t != titles.constEnd())
        return *t;
    // The titles repeat their pattern every seven articles, so article 8 is "C#: what? 8". Cases 2
    // and 3 contain markup, which the article page carries as it is and the list page escaped.
    // fileStem has a case for each of these and must change with them.
    switch (k % 7) {
    case 1:
        return QStringLiteral("C#: what? %1").arg(k);
    case 2:
        return QStringLiteral("a&nbsp;b %1").arg(k);
    case 3:
        return QStringLiteral("<b>粗体</b> %1").arg(k);
    case 4:
        return QStringLiteral("路径/斜杠\\反*星|竖\"引\" %1").arg(k);
    case 5:
        return QStringLiteral("春游 %1").arg(k);
    default:
        return QStringLiteral("第%1篇文章").arg(k);
    }
}

// The number goes in front and the entity is removed without a space in its place: title "a&nbsp;b
// 2" as the fifth of a run gives "5 ab 2".
QString SyntheticBlog::numberedTitle(int n, const QString &title)
{
    QString t = QString::number(n) + QLatin1Char(' ') + title;
    return t.remove(QStringLiteral("&nbsp;"));
}

// The expected file name, spelled out for each title pattern instead of computed, so that a test
// does not repeat the rules it checks. In case 4 the slashes, star, bar and quotes are gone, and
// in case 3 the angle brackets have become round ones. A title set by retitle is taken unchanged,
// so it has to be one that a file name can carry as it stands.
QString SyntheticBlog::fileStem(int n, int k) const
{
    const QString number = QString::number(n) + QLatin1Char(' ');
    if (const auto t = titles.constFind(k); t != titles.constEnd())
        return number + *t;
    switch (k % 7) {
    case 1:
        return number + QStringLiteral("CSharp what %1").arg(k);
    case 2:
        return number + QStringLiteral("ab %1").arg(k);
    case 3:
        return number + QStringLiteral("(b)粗体(b) %1").arg(k);
    case 4:
        return number + QStringLiteral("路径斜杠反星竖引 %1").arg(k);
    case 5:
        return number + QStringLiteral("春游 %1").arg(k);
    default:
        return number + QStringLiteral("第%1篇文章").arg(k);
    }
}

QString SyntheticBlog::headingBlock(int k) const
{
    // The catalogue form wins when both options are set. Each of the three forms leaves the
    // articlebody division open, and the callers close it.
    if (options.catalogueHeadings)
        return catalogueHeadingBlock(k);
    if (options.readerMarkup)
        return readerHeading(k);
    // The day is 1 + k % 28, so it runs from 01 to 28 and is valid in every month; article 28 is
    // back at 01.
    return QStringLiteral("<div id=\"articlebody\" class=\"artical\" favMD5='%1'>\n"
                          "<div class=\"articalTitle\">\n"
                          "<h2 id=\"t_%1\" class=\"titName SG_txta\">%2</h2>\n"
                          "<span class=\"time SG_txtc\">(2009-03-%3 10:20:30)</span>\n"
                          "</div>\n")
        .arg(k)
        .arg(articleTitle(k))
        .arg(1 + k % 28, 2, 10, QLatin1Char('0'));
}

SyntheticBlog::CatalogueHeading SyntheticBlog::catalogueHeading(int k, qint64 secondsApart)
{
    CatalogueHeading h;
    // Apart by secondsApart (by default forty days and an hour, so that a few articles span
    // years and months); every fourth was written half a year before the one published before
    // it, every ninth shows no time.
    if (k % 9 != 8) {
        // With secondsApart of one day, article 3 would fall on 2008-11-13 and the 180 days taken
        // off put it on 2008-05-17, well before article 2. Order by number and order by time
        // therefore differ.
        const QDateTime first(QDate(2008, 11, 10), QTime(15, 51, 10));
        h.time = first.addSecs(secondsApart * k).addDays(k % 4 == 3 ? -180 : 0).toString(u"yyyy-MM-dd HH:mm:ss");
    }
    // Only remainders 1 and 2 have a category. catalogueHeadingBlock uses the same k % 4 as the
    // category's number in its link, so one number goes with one name.
    static const QStringList categories = {QString(), QStringLiteral("旅行"), QStringLiteral("R&D 笔记"), QString()};
    h.category = categories[k % 4];
    // Every fifth article has no tags, and a number divisible by three adds a third one: article 6
    // has three tags, article 7 two, article 9 none.
    if (k % 5 != 4)
        h.tags = QStringList{QStringLiteral("春天"), QStringLiteral("标签%1").arg(k)}
            + (k % 3 == 0 ? QStringList{QStringLiteral("R&D")} : QStringList());
    return h;
}

QString SyntheticBlog::catalogueHeadingBlock(int k) const
{
    const CatalogueHeading h = catalogueHeading(k, options.catalogueSecondsApart);
    // The ampersand is the one special character that the tags and categories of catalogueHeading
    // contain. One with angle brackets or quotes would need more replacements here.
    auto escaped = [](const QString &text) { return QString(text).replace(u'&', QStringLiteral("&amp;")); };
    QString block = QStringLiteral("<div id=\"articlebody\" class=\"artical\" favMD5='%1'>\n"
                                   "<div class=\"articalTitle\">\n"
                                   "<h2 id=\"t_%1\" class=\"titName SG_txta\">%2</h2>\n")
                        .arg(k)
                        .arg(articleTitle(k));
    // An empty time leaves out the whole element, so the page holds no empty brackets.
    if (!h.time.isEmpty())
        block += QStringLiteral("<span class=\"time SG_txtc\">(%1)</span>\n").arg(h.time);
    block += QStringLiteral("</div>\n<div class=\"articalTag\" id=\"sina_keyword_ad_area\">\n<table>\n<tr>\n");
    if (!h.tags.isEmpty()) {
        block += QStringLiteral("<td class=\"blog_tag\">");
        if (k % 2 == 0) {  // 2009: a heading, then the links
            block += QStringLiteral("<h3>标签：</h3>");
            for (const QString &tag : h.tags)
                block += QStringLiteral("<a href=\"http://uni.sina.com.cn/c.php?k=%1\" target=\"_blank\">%1</a>&nbsp;")
                             .arg(escaped(tag));
        } else {  // later: the tags for a script, the label, one heading per tag
            block += QStringLiteral("<script>var $tag='%1';</script><span class=\"SG_txtb\">标签：</span>")
                         .arg(escaped(h.tags.join(u',')));
            for (const QString &tag : h.tags)
                block += QStringLiteral("<h3><a href=\"http://search.sina.com.cn/?q=%1\" target=\"_blank\">%1</a></h3>")
                             .arg(escaped(tag));
        }
        block += QStringLiteral("</td>\n");
    }
    // An article without a category comes in two forms. Articles 3 and 11 have an empty category
    // cell, while 0, 4 and 7 have no cell at all.
    if (!h.category.isEmpty())
        block += QStringLiteral(
                     "<td class=\"blog_class\"><span class=\"SG_txtb\">分类：</span>"
                     "<a target=\"_blank\" href=\"http://blog.sina.com.cn/s/articlelist_%1_%2_1.html\">%3</a></td>\n")
                     .arg(options.uid)
                     .arg(k % 4)
                     .arg(escaped(h.category));
    else if (k % 8 == 3)
        block += QStringLiteral("<td class=\"blog_class\"></td>\n");
    block += QStringLiteral("</tr>\n</table>\n</div>\n");
    return block;
}

// With lazy it gives the markup as served; without, the form articleContent expects, where src
// names the real picture and the address without a scheme has one. Both forms must keep the same
// pictures in the same order. Any change here belongs in pictures as well, which lists the same
// addresses.
QString SyntheticBlog::pictureMarkup(int k, bool lazy, const QString &origin) const
{
    QString m;
    const QString o = origin + QStringLiteral("/pics/");
    // Plain pictures take the place of the whole mixture below, and each has an address of its
    // own.
    if (options.plainPictures > 0) {
        for (int i = 0; i < options.plainPictures; ++i)
            m += QStringLiteral("<p><img src=\"%1plain%2-%3.jpg\" alt=\"pic\" /></p>\n").arg(o).arg(k).arg(i);
        return m;
    }
    const QString lazyImage = QStringLiteral("%1lazy%2.jpg").arg(o).arg(k);
    m += lazy ? QStringLiteral("<p><img src=\"%1\" real_src=\"%2\" alt=\"懒加载\" /></p>\n").arg(placeholder, lazyImage)
              : QStringLiteral("<p><img src=\"%1\" alt=\"懒加载\" /></p>\n").arg(lazyImage);
    m += QStringLiteral("<p><img src=\"%1direct%2.png\" /></p>\n").arg(o).arg(k);
    m += QStringLiteral("<p><img src=\"%1%2/pics/rel%3.gif\" alt='相对'/></p>\n")
             .arg(lazy ? QString() : origin.left(origin.indexOf(QLatin1String("//"))),
                  origin.mid(origin.indexOf(QLatin1String("//"))))
             .arg(k);
    m += QStringLiteral("<p><IMG alt=\"大写\" SRC = '%1upper%2.webp'></p>\n").arg(o).arg(k);
    m += QStringLiteral("<p><img src=\"%1ent%2.jpg?w=690&amp;h=1\" /></p>\n").arg(o).arg(k);
    // The address has no article number, so all articles name the same picture.
    m += QStringLiteral("<p><img src=%1shared.bmp alt=共用></p>\n").arg(o);
    m += QStringLiteral(
             "<p><a href=\"http://photo.blog.sina.com.cn/showpic.html#blogid=4b6b&amp;url=album%2\" target=\"_blank\">"
             "<img src=\"%1album%2.jpg\" /></a></p>\n")
             .arg(o)
             .arg(k);
    // Two addresses that yield no picture: handle answers the first with a 404 and the second with
    // a 200 that carries HTML.
    if (k == 1)
        m += QStringLiteral("<p><img src=\"%1missing.jpg\" /><img src=\"%1page.jpg\" /></p>\n").arg(o);
    if (k == 2)
        m += QStringLiteral("<p><img src=\"%1big.png\" /></p>\n").arg(o);
    return m;
}

// The pictures pictureMarkup writes for article k, in the same order. Each entry holds the src as
// it stands in the markup, the address to request, and whether the picture is expected to arrive.
QList<SyntheticBlog::Picture> SyntheticBlog::pictures(int k, const QString &origin) const
{
    const QString o = origin + QStringLiteral("/pics/");
    QList<Picture> list;
    // The two addresses differ where the markup holds an entity: for ent3.jpg the src has &amp;
    // before h=1 and the request a bare ampersand.
    auto add = [&](const QString &src, bool arrives) {
        list.append({src, QString(src).replace(QStringLiteral("&amp;"), QStringLiteral("&")), arrives});
    };
    if (options.plainPictures > 0) {
        for (int i = 0; i < options.plainPictures; ++i)
            add(QStringLiteral("%1plain%2-%3.jpg").arg(o).arg(k).arg(i), true);
        return list;
    }
    if (!options.pictures)
        return list;
    for (const char *name : {"lazy%1.jpg", "direct%1.png", "rel%1.gif", "upper%1.webp", "ent%1.jpg?w=690&amp;h=1"})
        add(o + QString::fromLatin1(name).arg(k), true);
    add(o + QStringLiteral("shared.bmp"), true);
    add(o + QStringLiteral("album%1.jpg").arg(k), true);
    if (k == 1) {
        add(o + QStringLiteral("missing.jpg"), false);
        add(o + QStringLiteral("page.jpg"), false);
    }
    // handle does serve this one, padded to bigPictureBytes, yet it is listed as not arriving.
    if (k == 2)
        add(o + QStringLiteral("big.png"), false);
    return list;
}

// Empty means there is no picture at this target, and handle then keeps its 404. The bytes depend
// on the target alone, so a test can compare a stored file with a second call.
QByteArray SyntheticBlog::pictureBytes(const QString &target)
{
    if (!target.startsWith(QLatin1String("/pics/")))
        return {};
    // The query is cut off before the ending is read, so "ent3.jpg?w=690&h=1" counts as a jpg.
    const QString name = target.mid(6).section(QLatin1Char('?'), 0, 0);
    const QString ending = name.section(QLatin1Char('.'), -1);
    if (name == QLatin1String("missing.jpg") || name == QLatin1String("page.jpg"))
        return {};
    QByteArray bytes = ending == QLatin1String("png") ? pngPicture
        : ending == QLatin1String("gif")              ? gifPicture
        : ending == QLatin1String("webp")             ? webpPicture
        : ending == QLatin1String("bmp")              ? bmpPicture()
                                                      : jpegPicture;
    // Zero bytes after the image fill it up to bigPictureBytes, counting the image's own size.
    if (name == QLatin1String("big.png"))
        return bytes + QByteArray(bigPictureBytes - bytes.size(), '\0');
    // Each picture its own bytes, after the end of the image (the RIFF of a WebP has its length).
    if (ending != QLatin1String("webp"))
        bytes += "\n" + target.toUtf8();
    return bytes;
}

// Goes by the path alone, so requests for pictures that do not exist count too.
bool SyntheticBlog::isPictureRequest(const Request &request) { return request.target.startsWith("/pics/"); }

QString SyntheticBlog::bodyBlock(int k, bool lazy, const QString &origin) const
{
    // The later markup has its own two images below and leaves out the picture mixture, whatever
    // the picture options say.
    const bool withPictures = (options.pictures || options.plainPictures > 0) && !options.laterMarkup;
    // The host number runs from 1 to 16 with the article: article 20 is on s5, as 1 + 20 % 16 is
    // 5.
    const QString image = QStringLiteral("http://s%1.sinaimg.cn/middle/img%2.jpg&amp;690").arg(1 + k % 16).arg(k);
    QString body;
    if (!options.laterMarkup) {
        body = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">\n"
                              "<p>这是第%1篇文章的正文。</p>\n")
                   .arg(k);
        if (withPictures)
            body += pictureMarkup(k, lazy, origin);
        else
            body += lazy
                ? QStringLiteral("<p><img src=\"%1\" real_src=\"%2\" alt=\"pic\" /></p>\n").arg(placeholder, image)
                : QStringLiteral("<p><img src=\"%1\" alt=\"pic\" /></p>\n").arg(image);
    } else {
        // The variants differ in trailing spaces and in one extra class name, so a search for one
        // exact attribute would find only some of the articles.
        static const char *const classes[]
            = {"articalContent  ", "articalContent   ", "articalContent   newfont_family"};
        body = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"%1\">\n<p>这是第%2篇文章的正文。</p>\n")
                   .arg(QLatin1String(classes[k % 3]))
                   .arg(k);
        // Without "http:" the address is protocol-relative. The lazy form carries it like that,
        // while the expected form below has the complete address.
        const QString relativeImage = image.mid(5);
        const QString capitalImage = QStringLiteral("http://s9.sinaimg.cn/orignal/big%1.jpg").arg(k);
        if (lazy) {
            body += QStringLiteral("<p><img src=\"%1\" real_src =\"%2\" alt=\"pic\" /></p>\n")
                        .arg(placeholder.mid(5), relativeImage);
            body += QStringLiteral("<p><IMG SRC=\"%1\" REAL_SRC=\"%2\" /></p>\n").arg(placeholder, capitalImage);
        } else {
            body += QStringLiteral("<p><img src=\"%1\" alt=\"pic\" /></p>\n").arg(image);
            body += QStringLiteral("<p><IMG src=\"%1\" /></p>\n").arg(capitalImage);
        }
    }
    // An image that was not loaded lazily, the same in both forms. Names under .invalid are
    // reserved and do not resolve, so no request for it can reach a server.
    if (!withPictures)
        body += QStringLiteral("<p><img src=\"http://example.invalid/plain%1.png\" /></p>\n").arg(k);
    if (options.links)
        body += linkMarkup(k, origin);
    if (options.readerMarkup)
        body += readerMarkup(k, origin);
    // After all the other content, so a larger bodyBytes makes the page longer without moving
    // anything before it.
    body += filler;
    body += QStringLiteral("</div>\n");
    return body;
}

// Month and day run in cycles of different length: article 13 shows 2009-02-14. Every ninth
// article, from 8 on, shows no time.
QString SyntheticBlog::readerHeading(int k) const
{
    const QString time = k % 9 == 8 ? QString()
                                    : QStringLiteral("<span class=\"time SG_txtc\">(2009-%1-%2 10:20:30)</span>\n")
                                          .arg(1 + k % 12, 2, 10, QLatin1Char('0'))
                                          .arg(1 + k % 28, 2, 10, QLatin1Char('0'));
    // The last arg call fills %2 and %3 in one pass, and an empty time leaves nothing in its
    // place.
    return QStringLiteral("<div id=\"articlebody\" class=\"artical\" favMD5='%1'>\n"
                          "<div class=\"articalTitle\">\n"
                          "<h2 id=\"t_%1\" class=\"titName SG_txta\">%2</h2>\n%3"
                          "</div>\n"
                          "<table><tr><td class=\"blog_class\"><span class=\"SG_txtb\">分类：</span>"
                          "<a href=\"/s/articlelist_1_2_1.html\">杂谈</a></td>\n"
                          "<td class=\"blog_tag\"><span class=\"SG_txtb\">标签：</span><h3><a href=\"/t\">踏青</a></h3>"
                          "<h3><a href=\"/t\">R&amp;D</a></h3></td></tr></table>\n")
        .arg(k)
        .arg(articleTitle(k), time);
}

// Gathers markup that a cleaned page has to cope with: unclosed and wrongly nested elements,
// scripts and event handlers, a frame and a form, invalid and repeated ids, and fragments with and
// without a target. arg leaves the percent sign of width=50% alone, since no digit follows it.
QString SyntheticBlog::readerMarkup(int k, const QString &origin) const
{
    QString m
        = QStringLiteral(
              "<P CLASS=intro>大写&nbsp;标签 <B>没有闭合<p>第二段 <a href=http://example.invalid/x?a=1&b=2 "
              "target=_blank onclick=\"alert(1)\">外链</a>\n"
              "<script>document.write('<img src=\"http://example.invalid/evil.gif\">')</script>\n"
              "<div onclick=\"steal()\" style=\"color:red\" real_src=x>点我</div>\n"
              "<a href=\"javascript:void(0)\">脚本链接</a><iframe src=\"http://example.invalid/frame\"></iframe>\n"
              "<form action=\"http://example.invalid/\"><input name=q></form>\n"
              "<span><div>行内的块</div></span>\n"
              "<ul>列表里的字<li>一</li><p>段落</p></ul>\n"
              "<table><tr><td colspan=2 width=50%>格子</td></tr><p>表格里的段落</p></table>\n"
              "<a name=top></a><a href=\"#top\">回到顶部</a> <a href=\"#nowhere\">无处</a>\n"
              "<p id=\"1bad\">坏的标识</p><p id=dup>一</p><p id=dup>二</p>\n"
              "<p><img src=\"%1/pics/gone%2.jpg\" alt=\"不在的图\"></p>\n"
              "<DIV class=shareUp><a href=\"#\">分享</a></DIV><span class='turnBoxzz'><a class=\"SG_aBtn\" "
              "href=\"#\">转载</a></span>\n")
              .arg(origin)
              .arg(k);
    // Article 0 has nothing older to link to. Both links name the same article, the second with a
    // fragment, so the pair shows whether the fragment survives.
    if (k > 0)
        m += QStringLiteral("<p><a href=\"%1\">上一篇</a> <a href=\"%1#comment\">上一篇的评论</a></p>\n")
                 .arg(articleAddress(k - 1, origin));
    return m;
}

// The part of an article that a backup keeps, for comparison with what was stored. The heading's
// open division is closed here before the body follows, and the reprint, tag and share boxes that
// articlePage adds are absent. The body is built without lazy, so its images name their real
// addresses.
QString SyntheticBlog::articleContent(int k, const QString &origin) const
{
    return headingBlock(k) + QStringLiteral("</div>") + bodyBlock(k, false, origin);
}

// The page as served: the same heading and body as in articleContent, but with lazy images and
// with the surrounding boxes.
QString SyntheticBlog::articlePage(int k, const QString &origin) const
{
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                          "<title>%1_%2_新浪博客</title>\n</head>\n<body>\n<div id=\"column_2\">\n")
               .arg(articleTitle(k), options.userName)
        + headingBlock(k)
        + QStringLiteral("<div class=\"turnBoxzz\"><a href=\"#\" class=\"SG_aBtn\">转载</a></div>\n"
                         "</div>\n<div class=\"articalTag\">标签：测试</div>\n")
        + bodyBlock(k, true, origin)
        + QStringLiteral("<div class=\"shareUp\"><a href=\"#\">分享</a></div>\n"
                         "<div class=\"articalInfo\">阅读 (12)</div>\n</div>\n</body>\n</html>\n");
}

QString SyntheticBlog::homePage(const QString &origin, const QString &askedName) const
{
    const QString base = (options.laterMarkup ? origin.mid(5) : origin) + QLatin1Char('/');
    // The home address holds just the name, while the links here carry the uid, so a client that
    // starts from a name can get the uid from them.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                          "<title>%1_新浪博客</title>\n</head>\n<body>\n"
                          "<div class=\"blognav\" id=\"blognav\">\n<div class=\"blognavInfo\">\n"
                          "<span><a href=\"%2%1\" class=\"on\">首页</a></span>\n"
                          "<span><a href=\"%2s/articlelist_%3_0_1.html\">博文目录</a></span>\n"
                          "<span><a href=\"%2s/album_%3_1.html\">图片</a></span>\n"
                          "<span class=\"last\"><a href=\"%2s/profile_%3.html\">关于我</a></span>\n"
                          "</div>\n</div>\n<div id=\"column_1\">欢迎光临</div>\n</body>\n</html>\n")
        .arg(askedName, base, options.uid);
}

QString SyntheticBlog::listPage(int n, const QString &origin, bool privateList) const
{
    const QList<int> articles = shownArticles(privateList);
    const int total = int(articles.size());
    int pages = qMax(1, (total + options.pageSize - 1) / options.pageSize);
    // The articles the page shows, -1 for an entry without an address.
    QList<int> entries;
    auto publishedPage = [&](int shown) {
        const int first = (shown - 1) * options.pageSize;
        for (int i = first; i < first + options.pageSize && i < total; ++i)
            entries.append(articles[i]);
    };
    switch (privateList ? ListShape::Published : options.shape) {
    case ListShape::Published:
        if (n <= pages)
            publishedPage(n);
        else if (options.pastLast == PastLastPage::RepeatLast)
            publishedPage(pages);
        break;
    case ListShape::NoAddresses:
        entries.fill(-1, options.pageSize);
        break;
    case ListShape::Cycle:
        publishedPage((n - 1) % options.cyclePages + 1);
        break;
    case ListShape::Endless:
        for (int i = 0; i < options.pageSize; ++i)
            entries.append((n - 1) * options.pageSize + i);
        pages = n + 1;
        break;
    case ListShape::Pinned: {
        pages = qMax(1, (total - 1 + options.pageSize - 1) / options.pageSize);
        const int shown = qMin(n, pages);
        if (total > 0)
            entries.append(articles.last());
        for (int i = (shown - 1) * options.pageSize; i < shown * options.pageSize && i < total - 1; ++i)
            entries.append(articles[i]);
        break;
    }
    case ListShape::BareTitles:
        break;
    }
    if (options.shownPages > 0)
        pages = options.shownPages;
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                                  "<title>博文目录_%1_新浪博客</title>\n</head>\n<body>\n"
                                  "<div class=\"articleList\">\n")
                       .arg(options.userName);
    for (const int k : entries) {
        const QString href = k < 0 ? QString()
            : options.laterMarkup  ? articleAddress(k, origin).mid(5)
                                   : articleAddress(k, origin);
        page
            += QStringLiteral("<div class=\"articleCell SG_j_linedot1\">\n<p class=\"atc_main SG_dot\">\n"
                              "<span class=\"atc_ico SG_icon SG_ico_13\" title=\"原创\"></span>\n"
                              "<span class=\"atc_title\"><a title=\"\" target=\"_blank\" href=\"%1\">%2</a></span>\n"
                              "</p>\n<p class=\"atc_info\"><span class=\"atc_tm SG_txtc\">2009-03-01 10:20</span></p>\n"
                              "</div>\n")
                   .arg(href, k < 0 ? QStringLiteral("无题") : articleTitle(k).toHtmlEscaped());
    }
    if (options.shape == ListShape::BareTitles)
        page += QStringLiteral("<span class=\"atc_title\">无题</span>\n").repeated(100'000);
    page += QStringLiteral("</div>\n") + pager(n, pages) + QStringLiteral("</body>\n</html>\n");
    return page;
}

QString SyntheticBlog::pager(int n, int pages) const
{
    if (options.pager == Pager::None)
        return {};
    // Previous, the first page, the pages beside this one, the last page, next.
    QString pager = QStringLiteral("<div class=\"SG_page\"><ul class=\"SG_pages\">\n");
    if (options.pager == Pager::CountAndLinks)
        pager += QStringLiteral("<span>共%1页</span>\n").arg(pages);
    // A number past the end is treated as the last page, so the pager still offers a way back and
    // no next page.
    const int here = qMin(n, pages);
    auto link = [&](int p, const QString &text) {
        pager += QStringLiteral("<li><a href=\"%1\">%2</a></li>\n").arg(listPath(p), text);
    };
    if (here > 1)
        link(here - 1, QStringLiteral("上一页"));
    // Candidates outside the range are dropped, and equal ones are linked twice. On page 1 of 3
    // the candidates are 1, 0, 1, 2, 3 and the links 1, 1, 2, 3.
    for (int p : {1, here - 1, here, here + 1, pages}) {
        if (p >= 1 && p <= pages && (p == 1 || p == pages || qAbs(p - here) <= 1))
            link(p, QString::number(p));
    }
    if (here < pages)
        link(here + 1, QStringLiteral("下一页"));
    return pager + QStringLiteral("</ul></div>\n");
}

Reply SyntheticBlog::handle(const Request &request, const QString &origin)
{
    std::function<std::optional<Reply>(const Request &)> f;
    {
        std::lock_guard lock(mutex);
        f = fault;
    }
    if (f) {
        if (std::optional<Reply> faulty = f(request)) {
            faulty->delayMs = qMax(faulty->delayMs, options.delayMs);
            return *faulty;
        }
    }
    if (isPictureRequest(request)) {
        const QString target = QString::fromUtf8(request.target);
        Reply reply = Reply::status_(404, "Not Found", "<html>404</html>");
        if (target == QLatin1String("/pics/page.jpg")) {
            reply = Reply::ok("<html><body>no picture here</body></html>");
            reply.headers.append({QByteArray("Content-Type"), QByteArray("text/html; charset=utf-8")});
        } else if (const QByteArray bytes = pictureBytes(target); !bytes.isEmpty()) {
            reply = Reply::ok(bytes);
            reply.headers.append({QByteArray("Content-Type"), pictureType(target.mid(6))});
        }
        reply.delayMs += options.delayMs;
        return reply;
    }
    std::lock_guard lock(mutex);
    QString path = QString::fromUtf8(request.target);
    if (path.startsWith(QStringLiteral("/blog_rebuild/blog/controllers/articlelist.php?"))) {
        // The private list, on the service's control host (the test says who may see it).
        Reply reply = Reply::status_(404, "Not Found", "<html>404</html>");
        const QUrlQuery query(QUrl(path).query());
        bool ok = false;
        const int n = query.queryItemValue(QStringLiteral("p")).toInt(&ok);
        if (ok && n > 0 && query.queryItemValue(QStringLiteral("uid")) == options.uid
            && query.queryItemValue(QStringLiteral("status")) == QLatin1String("5"))
            reply = Reply::ok(listPage(n, origin, true).toUtf8());
        reply.delayMs += options.delayMs;
        return reply;
    }
    if (options.laterMarkup)
        path = path.section(QLatin1Char('?'), 0, 0);
    Reply reply = Reply::status_(404, "Not Found", "<html>404</html>");
    if (path.compare(homePath(), Qt::CaseInsensitive) == 0) {
        // The service knows a blog's name whatever its case, and its home tab repeats the name
        // as it was asked for.
        reply = Reply::ok(homePage(origin, path.mid(1)).toUtf8());
    } else if (path.startsWith(QStringLiteral("/s/articlelist_"))) {
        const QString prefix = QStringLiteral("/s/articlelist_%1_0_").arg(options.uid);
        bool ok = false;
        const int n = path.mid(prefix.size()).chopped(5).toInt(&ok);
        if (path.startsWith(prefix) && path.endsWith(QStringLiteral(".html")) && ok && n > 0)
            reply = Reply::ok(listPage(n, origin).toUtf8());
    } else {
        const QString prefix = QStringLiteral("/s/blog_") + options.uid.left(8);
        bool ok = false;
        const int k = path.mid(prefix.size(), 6).toInt(&ok);
        const bool published = options.shape == ListShape::Endless || (k < count && !removed.contains(k));
        if (ok && k >= 0 && published && path == articlePath(k))
            reply = Reply::ok(articlePage(k, origin).toUtf8());
        if (options.jitterMs > 0)
            reply.delayMs += int(QRandomGenerator::global()->bounded(options.jitterMs));
    }
    reply.delayMs += options.delayMs;
    return reply;
}

// Empty when no article is shown. The lock covers the reading of the list alone, as the address is
// made from the options and the number.
QString SyntheticBlog::newestAddress(const QString &origin) const
{
    std::unique_lock lock(mutex);
    const QList<int> shown = shownArticles();
    lock.unlock();
    return shown.isEmpty() ? QString() : articleAddress(shown.first(), origin);
}

}  // namespace quelmark::test
