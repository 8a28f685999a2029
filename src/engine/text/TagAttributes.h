#pragma once

#include <QStringView>

namespace quelmark {

// One attribute of a tag that has a value: its name, and where the value stands in the markup
// (without its quotes).
struct TagAttribute {
    QStringView name;
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

// The attributes of one tag, read one after the other as a browser reads them: a name ends at a
// blank, "=", "/" or ">"; a value follows "=" (blanks around it allowed) and is double-quoted,
// single-quoted or bare; attributes without a value are passed over. The tag ends at the first
// ">" outside a quoted value, or at the end of the markup given: a caller that reads a tag only
// up to its first ">" (a quote inside it left open) hands the markup cut there.
class TagAttributes {
public:
    // Reads the tag's attributes from `from` (just past its name) on.
    TagAttributes(QStringView markup, qsizetype from) : markup(markup), p(from) {}

    // The next attribute with a value; false at the end of the tag, and at a quoted value never
    // closed, which runs to the end of the markup (no attribute is read in it).
    bool next(TagAttribute &attribute);

    // The first attribute named name (in any case) that has a value, read on from here.
    bool find(QStringView name, TagAttribute &attribute);

    // Where the tag ends: its ">", or the end of the markup. Reads past the attributes not yet read.
    qsizetype end();

private:
    QStringView markup;
    qsizetype p;
};

// Whether c is a blank between a tag's name and attributes: space, tab, line feed, carriage
// return or form feed.
inline bool IsTagBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

}  // namespace quelmark
