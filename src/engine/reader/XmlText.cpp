#include "XmlText.h"

namespace quelmark {

void AppendXmlText(QByteArray &out, QByteArrayView text, bool attribute)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = text.size();
    qsizetype plain = 0;  // text from here on is not yet in out
    auto flush = [&](qsizetype to) {
        if (to > plain)
            out.append(text.data() + plain, to - plain);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const char *replacement = nullptr;
        qsizetype skip = 0;  // bytes left out (a character XML forbids)
        if (c == '&')
            replacement = "&amp;";
        else if (c == '<')
            replacement = "&lt;";
        else if (c == '>')
            replacement = "&gt;";
        else if (c == '"' && attribute)
            replacement = "&quot;";
        else if (c < 0x20 && c != '\t' && c != '\n')
            skip = 1;  // a carriage return, too: XML reads it as a line feed anyway
        else if (c == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F)
            skip = 2;  // a C1 control
        else if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
            skip = 3;
        else
            continue;
        flush(i);
        if (replacement != nullptr) {
            out.append(replacement);
            skip = 1;
        }
        i += skip - 1;
        plain = i + 1;
    }
    flush(n);
}

}  // namespace quelmark
