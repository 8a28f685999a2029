#include "PercentEncoding.h"

#include <cctype>

namespace quelmark {

QByteArray PercentEncodedOutsideAscii(const QByteArray &text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[byte >> 4]);
            out.append(hex[byte & 0xF]);
        }
    }
    return out;
}

QByteArray StrayPercentsEncoded(const QByteArray &text)
{
    const auto isHex = [&](qsizetype at) { return at < text.size() && std::isxdigit(uchar(text[at])); };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        out.append(text[i]);
        if (text[i] == '%' && !(isHex(i + 1) && isHex(i + 2)))
            out.append("25");
    }
    return out;
}

}  // namespace quelmark
