#include "MarkupRules.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <vector>

namespace quelmark {
namespace {

using M = Model;

// Sorted by name: every element of every page is looked up, without making a key for it.
bool isEmptyInHtml(const char *name)
{
    // Consulted only for names in the dropped group below; br, wbr, img, hr and col set isVoid in
    // their own entries.
    for (const char *n : {"embed", "param", "source", "track", "area", "input", "keygen"}) {
        if (qstrcmp(n, name) == 0)
            return true;
    }
    return false;
}

const std::vector<ElementRule> &rules()
{
    static const std::vector<ElementRule> table = [] {
        std::vector<ElementRule> t;
        auto add = [&](ElementRule r) { t.push_back(r); };
        for (const char *n : {"div", "blockquote", "section", "article", "header", "footer", "figure", "address"})
            add({.name = n, .out = qstrcmp(n, "blockquote") == 0 ? "blockquote" : "div", .block = true});
        add({.name = "center", .out = "div", .block = true});
        for (const char *n : {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"})
            add({.name = n, .out = n, .content = M::Phrasing, .block = true});
        for (const char *n : {"span", "b",    "strong", "i",    "em", "u",    "s",   "small", "sub", "sup", "code",
                              "kbd",  "samp", "var",    "cite", "q",  "abbr", "dfn", "mark",  "del", "ins", "a"})
            add({.name = n, .out = n, .content = M::Phrasing});
        for (const auto &[from, to] : {std::pair{"strike", "s"},
                                       {"tt", "code"},
                                       {"big", "span"},
                                       {"font", "span"},
                                       {"nobr", "span"},
                                       {"acronym", "abbr"}})
            add({.name = from, .out = to, .content = M::Phrasing});
        add({.name = "br", .out = "br", .isVoid = true});
        add({.name = "wbr", .out = "wbr", .isVoid = true});
        add({.name = "img", .out = "img", .isVoid = true});
        add({.name = "hr", .out = "hr", .block = true, .isVoid = true});
        add({.name = "ul", .out = "ul", .content = M::List, .block = true});
        add({.name = "ol", .out = "ol", .content = M::List, .block = true});
        add({.name = "dir", .out = "ul", .content = M::List, .block = true});
        add({.name = "menu", .out = "ul", .content = M::List, .block = true});
        add({.name = "li", .out = "li", .block = true, .parent = M::List});
        add({.name = "dl", .out = "dl", .content = M::Definitions, .block = true});
        add({.name = "dt", .out = "dt", .content = M::Phrasing, .block = true, .parent = M::Definitions});
        add({.name = "dd", .out = "dd", .block = true, .parent = M::Definitions});
        add({.name = "table", .out = "table", .content = M::Table, .block = true});
        add({.name = "caption", .out = "caption", .content = M::Phrasing, .block = true, .parent = M::Table});
        add({.name = "colgroup", .out = "colgroup", .content = M::Columns, .block = true, .parent = M::Table});
        add({.name = "col", .out = "col", .block = true, .isVoid = true, .parent = M::Columns});
        for (const char *n : {"thead", "tbody", "tfoot"})
            add({.name = n, .out = n, .content = M::TableSection, .block = true, .parent = M::Table});
        add({.name = "tr", .out = "tr", .content = M::Row, .block = true, .parent = M::TableSection});
        add({.name = "td", .out = "td", .block = true, .parent = M::Row});
        add({.name = "th", .out = "th", .block = true, .parent = M::Row});
        // <noscript> is what a reader without scripts sees, as a book's reader is: its words stay
        // (it is not in the table: its content is written, the element left out).
        // What a book must not run or cannot show: gone with everything inside.
        for (const char *n :
             {"script", "style", "iframe", "frame",  "frameset", "noframes", "object", "embed",    "applet",
              "param",  "form",  "input",  "button", "select",   "textarea", "option", "optgroup", "head",
              "title",  "meta",  "link",   "base",   "svg",      "math",     "canvas", "audio",    "video",
              "source", "track", "map",    "area",   "template", "xml",      "keygen"})
            add({.name = n, .out = n, .isVoid = isEmptyInHtml(n), .drop = true});
        std::sort(t.begin(), t.end(),
                  [](const ElementRule &a, const ElementRule &b) { return qstrcmp(a.name, b.name) < 0; });
        return t;
    }();
    return table;
}

// An unknown element loses its tags and keeps its content, while dropRule below loses both.
const ElementRule unknownRule{.name = "", .out = "", .known = false};
const ElementRule spanRule{.name = "span", .out = "span", .content = M::Phrasing};
const ElementRule breakRule{.name = "br", .out = "br", .isVoid = true};
const ElementRule divRule{.name = "div", .out = "div", .block = true};
const ElementRule dropRule{.name = "", .out = "", .drop = true};

// Accepts plain decimal digits only, with no sign or space. The limit of six digits is checked
// before the sum, so n stays at or below 999999 and cannot overflow.
bool digits(QByteArrayView v, int most)
{
    if (v.isEmpty() || v.size() > 6)
        return false;
    int n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return n <= most;
}

}  // namespace

// Never gives null. The search stops at the first name not less than the one wanted, which need
// not be equal: "blink" stops at "blockquote", differs from it and so gets unknownRule.
const ElementRule *RuleFor(QByteArrayView name)
{
    const auto &t = rules();
    const auto it = std::lower_bound(t.cbegin(), t.cend(), name,
                                     [](const ElementRule &r, QByteArrayView n) { return QByteArrayView(r.name) < n; });
    return it == t.cend() || QByteArrayView(it->name) != name ? &unknownRule : &*it;
}

bool FitsIn(const ElementRule &rule, Model model)
{
    switch (model) {
    case M::Flow:
        return rule.parent == M::Flow;
    case M::Phrasing:
        return rule.parent == M::Flow && !rule.block;
    case M::Table:
        // Rows may stand directly in a table, beside captions, column groups and sections; the
        // reverse does not hold, as a section takes rows alone.
        return rule.parent == M::Table || rule.parent == M::TableSection;
    default:
        return rule.parent == model;
    }
}

const ElementRule &Reshaped(const ElementRule &rule, Model model)
{
    // Must come before the phrasing test: col is void, so inside a paragraph it would otherwise
    // turn into a line break.
    if (rule.content == M::Columns || rule.parent == M::Columns)
        return dropRule;
    if (model == M::Phrasing)
        return rule.isVoid ? breakRule : spanRule;
    return divRule;
}

Wrap WrapperIn(Model model)
{
    switch (model) {
    case M::List:
        return {"<li>", "</li>"};
    case M::Definitions:
        return {"<dd>", "</dd>"};
    case M::Table:
    case M::TableSection:
        // No tbody is needed around the row, since FitsIn lets a row stand in either context.
        return {"<tr><td>", "</td></tr>"};
    case M::Row:
        return {"<td>", "</td>"};
    default:
        return {};
    }
}

bool KeepsAttribute(const ElementRule &rule, const char *name, QByteArrayView value)
{
    const QByteArrayView n(name);
    // Compared by the name written, not the one read, so the result suits the element that ends up
    // in the chapter.
    const QByteArrayView e(rule.out);
    // Trims only this function's view: the caller's value still has its surrounding spaces when
    // the answer is true.
    value = value.trimmed();
    if (n == "title")
        return true;
    if (n == "dir")
        return value == "ltr" || value == "rtl" || value == "auto";
    if (n == "width" || n == "height")
        return e == "img" && digits(value, 100000);
    if (n == "colspan")
        return (e == "td" || e == "th") && digits(value, 1000) && value != "0";
    // Zero is allowed here, unlike for colspan: in HTML it stretches the cell to the end of its
    // row group.
    if (n == "rowspan")
        return (e == "td" || e == "th") && digits(value, 65534);
    if (n == "span")
        return (e == "col" || e == "colgroup") && digits(value, 1000) && value != "0";
    // One leading minus is taken off before the digits are checked: "-5" passes as "5", but "--5"
    // and a lone "-" fail.
    if (n == "start")
        return e == "ol" && digits(value.startsWith('-') ? value.sliced(1) : value, 1000000);
    return false;
}

bool DropsByClass(QByteArrayView classValue)
{
    if (classValue.isEmpty())
        return false;
    // Whole class names are compared, case included, after tabs and line breaks are folded to
    // single spaces; only SG_aBtn matches as a prefix.
    for (const QByteArray &token : classValue.toByteArray().simplified().split(' ')) {
        if (token == "shareUp" || token == "turnBoxzz" || token == "articalTitle" || token == "articalTag"
            || token == "articalInfo" || token.startsWith("SG_aBtn"))
            return true;
    }
    return false;
}

bool IsValidId(const QByteArray &id)
{
    // The limit counts UTF-8 bytes, not characters: at three bytes each, 85 Chinese characters
    // fit.
    if (id.isEmpty() || id.size() > 256)
        return false;
    const QString s = QString::fromUtf8(id);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Goes by UTF-16 units, so a character beyond U+FFFF arrives as two surrogates, neither of
        // them a letter, and the id is refused.
        const QChar c = s[i];
        const bool ascii = c.unicode() < 0x80;
        const bool letter = ascii ? ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') : c.isLetter();
        const bool more = ascii ? (c.isDigit() || c == u'-' || c == u'.') : c.isLetterOrNumber() || c.isMark();
        // The first character must be a letter or underscore; digits, hyphens, dots and marks
        // count only after it, so "a1" passes and "1a" does not.
        if (!(letter || (i > 0 && more)))
            return false;
    }
    return true;
}

}  // namespace quelmark
