#include "WxrBody.h"

#include "BackupLayout.h"
#include "ForwardingPage.h"
#include "ImageReferences.h"
#include "ImageStore.h"
#include "TagAttributes.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace quelmark {
namespace {

struct Change {
    qsizetype start = 0;
    qsizetype end = 0;
    QString with;
};

// The value of attribute name of every <tag ...> in markup, by where it stands.
template <typename Each>
void forEachValue(QStringView markup, QStringView tag, QStringView name, Each each)
{
    const QString open = QLatin1Char('<') + tag.toString();
    for (qsizetype at = markup.indexOf(open, 0, Qt::CaseInsensitive); at >= 0;
         at = markup.indexOf(open, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + open.size();
        if (after >= markup.size() || !IsTagBlank(markup[after]))
            continue;
        TagAttributes attributes(markup, after);
        TagAttribute found;
        if (attributes.find(name, found))
            each(found.valueStart, found.valueEnd);
    }
}

// An address as an attribute's value: its "&" and quotes as references.
QString attributeText(QString address)
{
    address.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    address.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    address.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return address;
}

}  // namespace

ExportedBody ExportBody(QStringView body, const PictureAddressOf &addressOf, const QString &base)
{
    ExportedBody out;
    QList<Change> changes;
    QSet<QString> seen;
    const QString imagePrefix = BackupLayout::imageLinkPrefix();
    forEachValue(body, u"img", u"src", [&](qsizetype start, qsizetype end) {
        const QString value = body.sliced(start, end - start).toString();
        if (!value.startsWith(imagePrefix))
            return;
        const QString file = value.sliced(imagePrefix.size());
        const QString address = addressOf(file);
        if (address.isEmpty()) {
            if (!out.unknown.contains(file))
                out.unknown.append(file);
            return;
        }
        changes.append({start, end, attributeText(address)});
        if (!seen.contains(file)) {
            seen.insert(file);
            out.pictures.append({file, address});
        }
    });
    static const QRegularExpression forwarding(QStringLiteral("^(blog_[A-Za-z0-9]+)\\.html(#.*)?$"));
    const QString linkPrefix = ForwardingLinkPrefix();
    forEachValue(body, u"a", u"href", [&](qsizetype start, qsizetype end) {
        const QStringView value = body.sliced(start, end - start);
        if (!value.startsWith(linkPrefix))
            return;
        const QRegularExpressionMatch m = forwarding.match(value.sliced(linkPrefix.size()).toString());
        if (m.hasMatch())
            changes.append(
                {start, end, base + QStringLiteral("s/") + m.captured(1) + QStringLiteral(".html") + m.captured(2)});
    });
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.start < b.start; });
    out.body.reserve(body.size() + 256);
    qsizetype done = 0;
    for (const Change &c : changes) {
        if (c.start < done)
            continue;
        out.body += body.sliced(done, c.start - done);
        out.body += c.with;
        done = c.end;
    }
    out.body += body.sliced(done);
    return out;
}

QHash<QString, QString> PictureAddressesInPage(QStringView page)
{
    QHash<QString, QString> found;
    QSet<QString> stems;
    const QString imagePrefix = BackupLayout::imageLinkPrefix();
    QHash<QString, QString> fileOf;  // stem -> file name
    forEachValue(page, u"img", u"src", [&](qsizetype start, qsizetype end) {
        const QString value = page.sliced(start, end - start).toString();
        if (value.startsWith(imagePrefix)) {
            const QString file = value.sliced(imagePrefix.size());
            fileOf.insert(file.section(QLatin1Char('.'), 0, 0), file);
        }
    });
    if (fileOf.isEmpty())
        return found;
    // Anything that reads as an address, in attributes and text, its references decoded; and the
    // address in a picture page's url= parameter.
    static const QRegularExpression address(QStringLiteral(R"((?:https?:)?//[^\s"'<>]+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    auto tryAddress = [&](const QString &candidate) {
        const auto file = fileOf.constFind(ImageFileStem(candidate));
        if (file != fileOf.constEnd() && !found.contains(*file))
            found.insert(*file, candidate);
    };
    for (const QRegularExpressionMatch &m : address.globalMatch(page.toString())) {
        const QString text = DecodeCharacterReferences(m.captured());
        tryAddress(text);
        if (text.startsWith(QLatin1String("//")))
            tryAddress(QStringLiteral("http:") + text);
        const qsizetype url = text.indexOf(QLatin1String("url="));
        if (url >= 0)
            tryAddress(QUrl::fromPercentEncoding(text.sliced(url + 4).section(QLatin1Char('&'), 0, 0).toUtf8()));
    }
    return found;
}

}  // namespace quelmark
