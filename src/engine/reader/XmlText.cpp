#include "XmlText.h"

#include "RewrittenCopy.h"

namespace quelmark {
namespace {

// The length of the well-formed UTF-8 sequence at p[i] (a lead byte of 0x80 or more), 0 when it
// is not one: a stray continuation byte, a cut sequence, an overlong form, a surrogate, past
// U+10FFFF. libxml2's HTML parser passes such bytes on as they came.
qsizetype utf8Length(const unsigned char *p, qsizetype i, qsizetype n)
{
    const unsigned char c = p[i];
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (i + length > n || p[i + 1] < low || p[i + 1] > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (p[i + k] < 0x80 || p[i + k] > 0xBF)
            return 0;
    }
    return length;
}

// How text is written: escaped for an element or an attribute, or as it is in a CDATA section.
enum class Form { element, attribute, cdata };

// What becomes of the bytes at p[i] in text written in form (a section's end aside).
RewriteStep xmlStep(const unsigned char *p, qsizetype i, qsizetype n, Form form)
{
    const unsigned char c = p[i];
    if (form != Form::cdata) {
        if (c == '&')
            return {1, false, "&amp;"};
        if (c == '<')
            return {1, false, "&lt;"};
        if (c == '>')
            return {1, false, "&gt;"};
        if (c == '"' && form == Form::attribute)
            return {1, false, "&quot;"};
    }
    // Characters XML forbids are left out.
    if (c < 0x20 && c != '\t' && c != '\n')
        return {1, false, nullptr};  // a carriage return, too: XML reads it as a line feed anyway
    if (c == 0xC2 && i + 1 < n && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F)
        return {2, false, nullptr};  // a C1 control
    if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF))
        return {3, false, nullptr};
    if (c < 0x80)
        return {};
    if (const qsizetype length = utf8Length(p, i, n); length > 0)
        return {length, true, nullptr};
    return {1, false, "\xEF\xBF\xBD"};  // a byte that is no character: U+FFFD, as a browser shows it
}

void appendXml(QByteArray &out, QByteArrayView text, Form form)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype n = text.size();
    int brackets = 0;  // how many "]" the section's text written so far ends with
    AppendRewritten(out, text, [&](qsizetype i) -> RewriteStep {
        if (const unsigned char c = p[i];
            c >= 0x20 && c < 0x80 && c != ']' && c != '>' && c != '&' && c != '<' && c != '"') {
            brackets = 0;  // most of a text: a character kept as it is
            return {};
        }
        const RewriteStep step = xmlStep(p, i, n, form);
        if (form == Form::cdata && step.keep && p[i] == '>' && brackets >= 2) {
            // The section's end inside the text, also where left-out bytes stood between its
            // characters: the section is closed after the "]]" written and opened again.
            brackets = 0;
            return {1, false, "]]><![CDATA[>"};
        }
        if (step.keep || step.with != nullptr)
            brackets = step.keep && p[i] == ']' ? brackets + 1 : 0;
        return step;
    });
}

}  // namespace

void AppendXmlText(QByteArray &out, QByteArrayView text, bool attribute)
{
    appendXml(out, text, attribute ? Form::attribute : Form::element);
}

void AppendXmlCdata(QByteArray &out, QByteArrayView text)
{
    out += "<![CDATA[";
    appendXml(out, text, Form::cdata);
    out += "]]>";
}

}  // namespace quelmark
