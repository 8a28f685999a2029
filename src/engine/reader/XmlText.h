#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quelmark {

// text (UTF-8) with "&", "<", ">" and, for an attribute, '"' escaped, and every character that
// XML forbids (C0 and C1 controls but tab and line feed, U+FFFE, U+FFFF) left out; a byte that is
// not part of a well-formed UTF-8 character is written as U+FFFD.
void AppendXmlText(QByteArray &out, QByteArrayView text, bool attribute = false);

// text (UTF-8) as a CDATA section, "<![CDATA[" to "]]>", its characters as AppendXmlText keeps
// them, and each "]]>" in it split across two sections ("]]" ends one, ">" begins the next): a
// reader of the XML gets text back whole.
void AppendXmlCdata(QByteArray &out, QByteArrayView text);

}  // namespace quelmark
