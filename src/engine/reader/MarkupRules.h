#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quelmark {

// What an element of a chapter may hold (its content model, as far as a book needs it).
enum class Model {
    Flow,          // blocks and text (div, li, td, blockquote)
    Phrasing,      // text and inline elements only (p, h1, span, a)
    List,          // li only (ul, ol)
    Definitions,   // dt and dd only (dl)
    Table,         // caption, colgroup, thead, tbody, tfoot, tr
    TableSection,  // tr only (thead, tbody, tfoot)
    Row,           // td and th only
    Columns,       // col only (colgroup)
};

// Where an element is being written: what its parent may hold, and whether it is inside a link.
struct Context {
    Model model;
    bool inLink;
};

// How one HTML element is written in a chapter.
struct ElementRule {
    const char *name;  // the HTML name, lower case
    const char *out;   // the name it is written with ("strike" is written "s", "center" "div")
    Model content = Model::Flow;
    bool block = false;          // stands only where blocks may (not inside a paragraph)
    bool isVoid = false;         // no content, written <x/>
    bool drop = false;           // left out with its content (scripts, forms, frames); an empty one
                                 // (isVoid, as <embed>) keeps what the parser put inside it
    bool known = true;           // not known: left out, its content kept
    Model parent = Model::Flow;  // what it must stand in (Flow: anywhere its block-ness allows)
};

// The rule for an element name (lower case, as libxml2's HTML parser gives it).
const ElementRule *RuleFor(QByteArrayView name);

// Whether an element with rule may stand directly where model is what its parent holds.
bool FitsIn(const ElementRule &rule, Model model);

// What an element that does not fit a flow or phrasing context is written as instead: a span in
// a phrasing context (a line break for a rule), a div for an item outside its list or table; or
// a rule that drops it (a column outside its table).
const ElementRule &Reshaped(const ElementRule &rule, Model model);

// The element written around a child that does not fit a list or a table (an <li>, a <dd>, a
// row and cell, a cell); empty for the other contexts.
struct Wrap {
    QByteArrayView open;
    QByteArrayView close;
};
Wrap WrapperIn(Model model);

// Whether an attribute of the allow-list is written for this element with this value: titles,
// a direction, a picture's size in pixels, a cell's spans, a list's start, in their valid forms.
bool KeepsAttribute(const ElementRule &rule, const char *name, QByteArrayView value);

// Whether class names the service's interface (share bars, reblog links, buttons) or the heading
// block a chapter writes on its own.
bool DropsByClass(QByteArrayView classValue);

// Whether id is a valid id for an EPUB chapter (an XML name without colons).
bool IsValidId(const QByteArray &id);

}  // namespace quelmark
