#include "ServiceCookie.h"

namespace quelmark {

namespace {

constexpr QByteArrayView serviceDomain = "sina.com.cn";

bool isHostCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool IsServiceCookieHost(QByteArrayView host)
{
    if (host.startsWith('.'))
        host = host.sliced(1);
    for (char c : host) {
        if (!isHostCharacter(c))
            return false;
    }
    const QByteArray lower = host.toByteArray().toLower();
    if (lower == serviceDomain)
        return true;
    return lower.size() > serviceDomain.size() + 1 && lower.endsWith(serviceDomain)
        && lower.at(lower.size() - serviceDomain.size() - 1) == '.'
        && lower.at(lower.size() - serviceDomain.size() - 2) != '.';
}

QByteArray ServiceHostCondition(const char *column)
{
    // LIKE is blind to ASCII case, as host names are; '%' before the dot keeps xsina.com.cn out.
    const QByteArray c(column);
    return "(" + c + " = 'sina.com.cn' OR " + c + " LIKE '%.sina.com.cn')";
}

bool IsCookieName(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    static constexpr QByteArrayView separators = "()<>@,;:\\\"/[]?={} \t";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || separators.contains(c))
            return false;
    }
    return true;
}

bool IsCookieField(QByteArrayView field)
{
    for (char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray CookieLine(const ServiceCookie &cookie)
{
    QByteArray line;
    line.reserve(cookie.domain.size() + cookie.path.size() + cookie.name.size() + cookie.value.size() + 40);
    line += cookie.domain;
    line += cookie.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += cookie.path;
    line += cookie.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += QByteArray::number(cookie.expiry);
    line += '\t';
    line += cookie.name;
    line += '\t';
    line += cookie.value;
    return line;
}

void KeepServiceCookie(const ServiceCookie &cookie, qint64 now, ServiceCookies &found)
{
    if (!IsServiceCookieHost(cookie.domain) || !IsCookieName(cookie.name) || !IsCookieField(cookie.value)
        || !IsCookieField(cookie.path) || !cookie.path.startsWith('/'))
        return;
    if (cookie.expiry > 0 && cookie.expiry <= now) {
        ++found.expired;
        return;
    }
    found.lines.append(CookieLine(cookie));
}

}  // namespace quelmark
