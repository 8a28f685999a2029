#include "ForwardingPage.h"

#include "ImageReferences.h"

#include <QUrl>

namespace quelmark {
namespace {

// The reader's browser goes on at once: the script keeps the fragment (a refresh loses it), the
// refresh serves a browser without script, and the link one that follows neither. The script
// reads the address from the link, so that no text of the page is ever run as script.
QByteArray forwardingPage(const QString &title, const QString &address, const QString &before)
{
    const QString href = address.toHtmlEscaped();
    const QString text = title.toHtmlEscaped();
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                          "<title>%1</title>\n"
                          "<noscript><meta http-equiv=\"refresh\" content=\"0; url=%2\"></noscript>\n"
                          "</head>\n<body>\n<p>%3<a id=\"to\" href=\"%2\">%1</a></p>\n"
                          "<script>location.replace(document.getElementById(\"to\").href + location.hash);</script>\n"
                          "</body>\n</html>\n")
        .arg(text, href, before)
        .toUtf8();
}

}  // namespace

QString ForwardingFolder(const BackupLayout &layout)
{
    return layout.userFolder() + QLatin1Char('/') + forwardingFolderName;
}

QString ForwardingLinkPrefix() { return QStringLiteral("../") + forwardingFolderName + QLatin1Char('/'); }

QString ForwardingFileName(const QString &id) { return id + BackupLayout::pageSuffix; }

QString ServiceAddressOfForwardingLink(const QString &href, const QString &baseAddress)
{
    const QString prefix = ForwardingLinkPrefix() + QStringLiteral("blog_");
    if (!href.startsWith(prefix))
        return {};
    qsizetype end = prefix.size();
    while (end < href.size() && href[end].isLetterOrNumber() && href[end].unicode() < 0x80)
        ++end;
    const QStringView rest = QStringView(href).sliced(end);
    if (end == prefix.size() || !rest.startsWith(BackupLayout::pageSuffix)
        || !(rest.size() == BackupLayout::pageSuffix.size() || rest[BackupLayout::pageSuffix.size()] == u'#'))
        return {};
    return baseAddress + QStringLiteral("s/") + href.mid(prefix.size() - 5);
}

QByteArray ForwardingPageToCopy(const QString &fileName, const QString &title)
{
    // Every byte of the name but the unreserved ones percent-encoded: the address then holds no
    // character that a refresh's content or a file: address would read otherwise.
    const QString address = QStringLiteral("../") + BackupLayout::articleFolderName + QLatin1Char('/')
        + QString::fromLatin1(QUrl::toPercentEncoding(fileName));
    // The row's title is a page title: a browser shows it as text, tags and all, with its
    // references decoded (a title that is all markup is still its characters, not a bare number).
    QString shown = DecodeCharacterReferences(title).simplified();
    if (shown.isEmpty())
        shown = fileName;
    return forwardingPage(shown, address, {});
}

QByteArray ForwardingPageToWeb(const QString &address)
{
    return forwardingPage(address, address, QStringLiteral("这篇文章不在备份中，请看原网页："));
}

}  // namespace quelmark
