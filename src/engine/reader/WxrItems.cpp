#include "WxrItems.h"

#include "XmlText.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace quelmark {
namespace {

// The UTF-8 characters that WordPress's slugs lose on saving: dashes and a no-break space become
// "-", quotes and a few signs go.
const QStringList slugDashes = {QStringLiteral("%c2%a0"), QStringLiteral("%e2%80%93"), QStringLiteral("%e2%80%94")};
const QStringList slugDropped = {
    QStringLiteral("%c2%a1"),    QStringLiteral("%c2%bf"),    QStringLiteral("%c2%ab"),    QStringLiteral("%c2%bb"),
    QStringLiteral("%e2%80%b9"), QStringLiteral("%e2%80%ba"), QStringLiteral("%e2%80%98"), QStringLiteral("%e2%80%99"),
    QStringLiteral("%e2%80%9c"), QStringLiteral("%e2%80%9d"), QStringLiteral("%e2%80%9a"), QStringLiteral("%e2%80%9b"),
    QStringLiteral("%e2%80%9e"), QStringLiteral("%e2%80%9f"), QStringLiteral("%c2%a9"),    QStringLiteral("%c2%ae"),
    QStringLiteral("%c2%b0"),    QStringLiteral("%e2%80%a6"), QStringLiteral("%e2%84%a2"), QStringLiteral("%c2%b4"),
    QStringLiteral("%cb%8a"),    QStringLiteral("%cc%81"),    QStringLiteral("%cd%81"),    QStringLiteral("%cc%80"),
    QStringLiteral("%cc%84"),    QStringLiteral("%cc%8c"),
};

// <name>text</name> and a line break, the text written by append (as text or as a CDATA section).
void wrapped(QByteArray &out, const char *name, const QString &text, void (*append)(QByteArray &, QByteArrayView))
{
    out += '<';
    out += name;
    out += '>';
    append(out, text.toUtf8());
    out += "</";
    out += name;
    out += ">\n";
}

void element(QByteArray &out, const char *name, const QString &text)
{
    wrapped(out, name, text, [](QByteArray &o, QByteArrayView t) { AppendXmlText(o, t); });
}

void cdata(QByteArray &out, const char *name, const QString &text) { wrapped(out, name, text, AppendXmlCdata); }

QString sqlTime(const QDateTime &time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// The elements every item has, posts and attachments alike, up to its status.
void itemStart(QByteArray &out, const QString &title, const QString &link, const QDateTime &time, const QString &author)
{
    out += "\t<item>\n";
    cdata(out, "title", title);
    element(out, "link", link);
    element(out, "pubDate", WxrPubDate(time));
    cdata(out, "dc:creator", author);
    out += "<guid isPermaLink=\"false\">";
    AppendXmlText(out, link.toUtf8());
    out += "</guid>\n";
    out += "<description></description>\n";
}

void itemDates(QByteArray &out, qint64 id, const QDateTime &time)
{
    element(out, "wp:post_id", QString::number(id));
    cdata(out, "wp:post_date", sqlTime(time));
    cdata(out, "wp:post_date_gmt", sqlTime(time.toUTC()));
    cdata(out, "wp:post_modified", sqlTime(time));
    cdata(out, "wp:post_modified_gmt", sqlTime(time.toUTC()));
    cdata(out, "wp:comment_status", QStringLiteral("closed"));
    cdata(out, "wp:ping_status", QStringLiteral("closed"));
}

void term(QByteArray &out, const char *domain, const WxrTerm &t)
{
    out += "<category domain=\"";
    out += domain;
    out += "\" nicename=\"";
    AppendXmlText(out, t.nicename.toUtf8(), true);
    out += "\">";
    AppendXmlCdata(out, t.name.toUtf8());
    out += "</category>\n";
}

// The names of a channel's term element and of its slug's and its name's elements.
struct TermElements {
    const char *term, *slug, *name;
};

// One term of the channel's list: its id, slug and name; between goes after the slug.
void channelTerm(QByteArray &out, const WxrTerm &t, const TermElements &names, const char *between)
{
    out += QByteArray("<") + names.term + "><wp:term_id>" + QByteArray::number(t.id) + "</wp:term_id><" + names.slug
        + '>';
    AppendXmlCdata(out, t.nicename.toUtf8());
    out += QByteArray("</") + names.slug + '>' + between + '<' + names.name + '>';
    AppendXmlCdata(out, t.name.toUtf8());
    out += QByteArray("</") + names.name + "></" + names.term + ">\n";
}

}  // namespace

QString WordpressNicename(const QString &name)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression octet(QStringLiteral("%([a-fA-F0-9][a-fA-F0-9])"));
    static const QRegularExpression kept(QStringLiteral("---([a-fA-F0-9][a-fA-F0-9])---"));
    static const QRegularExpression entity(QStringLiteral("&.+?;"));
    static const QRegularExpression other(QStringLiteral("[^%a-z0-9 _-]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    QString title = name;
    title.remove(tags);
    // Percent signs that are no octet's go.
    title.replace(octet, QStringLiteral("---\\1---"));
    title.remove(QLatin1Char('%'));
    title.replace(kept, QStringLiteral("%\\1"));
    // Percent-encoded up to 200 characters of slug, a character whole or not at all.
    QString slug;
    const QList<uint> points = title.toLower().toUcs4();
    for (const uint point : points) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1).toUtf8();
        if (slug.size() + (bytes.size() == 1 ? 1 : 3 * bytes.size()) > 200)
            break;
        for (const char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80)
                slug += QLatin1Char(c);
            else
                slug += QLatin1Char('%') + QString::number(byte, 16);
        }
    }
    slug = slug.toLower();
    slug.remove(entity);
    slug.replace(QLatin1Char('.'), QLatin1Char('-'));
    for (const QString &dash : slugDashes)
        slug.replace(dash, QStringLiteral("-"));
    for (const QString &dropped : slugDropped)
        slug.remove(dropped);
    slug.replace(QStringLiteral("%c3%97"), QStringLiteral("x"));
    slug.replace(QLatin1Char('/'), QLatin1Char('-'));
    slug.remove(other);
    slug.replace(blanks, QStringLiteral("-"));
    slug.replace(dashes, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug;
}

QString WxrPubDate(const QDateTime &time)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = time.toUTC();
    if (!utc.isValid())
        return {};
    const QDate d = utc.date();
    return QStringLiteral("%1, %2 %3 %4 %5 +0000")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year())
        .arg(utc.time().toString(QStringLiteral("HH:mm:ss")));
}

QByteArray WxrHead(const WxrChannel &channel)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                     "<rss version=\"2.0\"\n"
                     "\txmlns:excerpt=\"http://wordpress.org/export/1.2/excerpt/\"\n"
                     "\txmlns:content=\"http://purl.org/rss/1.0/modules/content/\"\n"
                     "\txmlns:wfw=\"http://wellformedweb.org/CommentAPI/\"\n"
                     "\txmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                     "\txmlns:wp=\"http://wordpress.org/export/1.2/\"\n"
                     ">\n\n<channel>\n";
    element(out, "title", channel.title);
    element(out, "link", channel.link);
    out += "<description></description>\n";
    if (channel.newest.isValid())
        element(out, "pubDate", WxrPubDate(channel.newest));
    out += "<language>zh-CN</language>\n";
    out += "<wp:wxr_version>1.2</wp:wxr_version>\n";
    element(out, "wp:base_site_url", channel.link);
    element(out, "wp:base_blog_url", channel.link);
    out += "<wp:author><wp:author_id>1</wp:author_id>";
    out += "<wp:author_login>";
    AppendXmlCdata(out, channel.author.toUtf8());
    out += "</wp:author_login><wp:author_email><![CDATA[]]></wp:author_email><wp:author_display_name>";
    AppendXmlCdata(out, channel.author.toUtf8());
    out += "</wp:author_display_name><wp:author_first_name><![CDATA[]]></wp:author_first_name>"
           "<wp:author_last_name><![CDATA[]]></wp:author_last_name></wp:author>\n";
    for (const WxrTerm &c : channel.categories)
        channelTerm(out, c, {"wp:category", "wp:category_nicename", "wp:cat_name"},
                    "<wp:category_parent><![CDATA[]]></wp:category_parent>");
    for (const WxrTerm &t : channel.tags)
        channelTerm(out, t, {"wp:tag", "wp:tag_slug", "wp:tag_name"}, "");
    out += "<generator>quelmark</generator>\n\n";
    return out;
}

QByteArray WxrPostItem(const WxrPost &post, const QString &author)
{
    QByteArray out;
    out.reserve(post.body.size() * 3 + 2048);
    itemStart(out, post.title, post.link, post.time, author);
    cdata(out, "content:encoded", post.body);
    out += "<excerpt:encoded><![CDATA[]]></excerpt:encoded>\n";
    itemDates(out, post.id, post.time);
    cdata(out, "wp:post_name", post.name);
    cdata(out, "wp:status", post.isPrivate ? QStringLiteral("private") : QStringLiteral("publish"));
    out += "<wp:post_parent>0</wp:post_parent>\n<wp:menu_order>0</wp:menu_order>\n";
    cdata(out, "wp:post_type", QStringLiteral("post"));
    out += "<wp:post_password><![CDATA[]]></wp:post_password>\n<wp:is_sticky>0</wp:is_sticky>\n";
    for (const WxrTerm &c : post.categories)
        term(out, "category", c);
    for (const WxrTerm &t : post.tags)
        term(out, "post_tag", t);
    out += "\t</item>\n";
    return out;
}

QByteArray WxrAttachmentItem(const WxrAttachment &attachment, const QString &author)
{
    QByteArray out;
    itemStart(out, attachment.title, attachment.url, attachment.time, author);
    out += "<content:encoded><![CDATA[]]></content:encoded>\n<excerpt:encoded><![CDATA[]]></excerpt:encoded>\n";
    itemDates(out, attachment.id, attachment.time);
    cdata(out, "wp:post_name", attachment.name);
    cdata(out, "wp:status", QStringLiteral("inherit"));
    out += "<wp:post_parent>" + QByteArray::number(attachment.parent) + "</wp:post_parent>\n";
    out += "<wp:menu_order>0</wp:menu_order>\n";
    cdata(out, "wp:post_type", QStringLiteral("attachment"));
    out += "<wp:post_password><![CDATA[]]></wp:post_password>\n<wp:is_sticky>0</wp:is_sticky>\n";
    cdata(out, "wp:attachment_url", attachment.url);
    out += "<wp:postmeta>\n<wp:meta_key><![CDATA[_wp_attached_file]]></wp:meta_key>\n<wp:meta_value>";
    AppendXmlCdata(out, attachment.file.toUtf8());
    out += "</wp:meta_value>\n</wp:postmeta>\n";
    out += "\t</item>\n";
    return out;
}

QByteArray WxrTail() { return "</channel>\n</rss>\n"; }

}  // namespace quelmark
