#include "IndexPage.h"

#include <QRegularExpression>

namespace quelmark {

namespace {

// A long time format without its time zone. The zone is an unquoted "t"; some locales put it in
// brackets ("H:mm:ss (t)", "Bh:mm:ss [t]") or after a comma ("HH:mm:ss, t"), and those go with
// it, so that no empty "()" or stray "," is left. Quoted text ('Klock') is the locale's own.
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    static const QRegularExpression emptyBrackets(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]|\\x{FF08}\\s*\\x{FF09}"));
    out.remove(emptyBrackets);
    const auto stray = [](QChar c) { return c.isSpace() || c == QLatin1Char(',') || c == QChar(0xFF0C); };
    qsizetype b = 0, e = out.size();
    while (b < e && stray(out[b]))
        ++b;
    while (e > b && stray(out[e - 1]))
        --e;
    return out.mid(b, e - b);
}

}  // namespace

QString BackupStamp(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    // Exactly midnight, to the second: the milliseconds do not count.
    const QTime time = when.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    // The locale's long time names the time zone; the stamp never did.
    return date + QLatin1Char(' ')
        + locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString IndexHead(const QString &userName, const QString &stamp)
{
    return QStringLiteral("<html>\r\n"
                          "<head>\r\n"
                          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
                          "<title>")
        + userName
        + QStringLiteral("的博客</title>\r\n"
                         "<style type=\"text/css\">\r\n"
                         "body{font-size: 12pt;}\r\n"
                         "a{color: #000000;text-decoration : none;font-size: 10pt;}\r\n"
                         "a:hover {color: red;text-decoration : underline;}\r\n"
                         "</style>\r\n"
                         "</head>\r\n"
                         "<body>\r\n"
                         "<h2>")
        + userName + QStringLiteral("的博客<h4>[备份时间：") + stamp + QStringLiteral("]</h4></h2>\r\n<table>\r\n");
}

QString IndexRows(const QList<blogLink> &links)
{
    QString rows;
    for (const blogLink &link : links) {
        rows += QStringLiteral("<tr><td><a href=\"") + link.webURL
            + QStringLiteral("\" target=_blank>[原网页]</a></td><td><a href=\"") + link.localURL + link.title
            + QStringLiteral("</a></td></tr>\r\n");
    }
    return rows;
}

QString IndexFoot() { return QStringLiteral("</table>\r\n</body>\r\n</html>"); }

Status IndexPage::open(const QString &path)
{
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return {};
    return Failure{file.errorString()};
}

Status IndexPage::append(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) == bytes.size() && file.flush())
        return {};
    return Failure{file.errorString()};
}

}  // namespace quelmark
