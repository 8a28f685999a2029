#include "ChapterMarkup.h"

#include "ForwardingPage.h"
#include "MarkupRules.h"
#include "XmlText.h"

#include <QSet>
#include <QUrl>

#include <libxml/tree.h>

namespace quelmark {
namespace {

QByteArrayView attr(const xmlNode *node, const char *name)
{
    for (const xmlAttr *a = node->properties; a != nullptr; a = a->next) {
        if (qstrcmp(reinterpret_cast<const char *>(a->name), name) == 0 && a->children != nullptr
            && a->children->content != nullptr)
            return QByteArrayView(reinterpret_cast<const char *>(a->children->content));
    }
    return {};
}

bool isBlank(QByteArrayView text)
{
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            return false;
    }
    return true;
}

// One chapter's writing: the ids written so far, and those a first pass found (for links to a
// place in the same chapter, known only once the whole chapter has been written once).
class Writer {
public:
    Writer(const ChapterTargets &targets, const QSet<QByteArray> *knownIds) : targets(targets), known(knownIds) {}

    QByteArray out;
    QSet<QByteArray> ids;
    bool sawFragment = false;

    void children(const xmlNode *parent, Context context)
    {
        for (const xmlNode *n = parent->children; n != nullptr; n = n->next) {
            if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
                text(QByteArrayView(reinterpret_cast<const char *>(n->content)), context);
            else if (n->type == XML_ELEMENT_NODE)
                element(n, context);
        }
    }

private:
    const ChapterTargets &targets;
    const QSet<QByteArray> *known;

    void text(QByteArrayView t, Context context)
    {
        if (context.model == Model::Columns)
            return;
        if (isBlank(t) || context.model == Model::Flow || context.model == Model::Phrasing) {
            AppendXmlText(out, t);
            return;
        }
        const Wrap wrap = WrapperIn(context.model);
        out += wrap.open;
        AppendXmlText(out, t);
        out += wrap.close;
    }

    void element(const xmlNode *n, Context context)
    {
        const QByteArrayView name(reinterpret_cast<const char *>(n->name));
        const ElementRule *rule = RuleFor(name);
        if (rule->drop || DropsByClass(attr(n, "class"))) {
            // An element HTML knows as empty (an <embed>) that libxml2 does not: what it holds is
            // the text that follows it.
            if (rule->isVoid)
                children(n, context);
            return;
        }
        if (!rule->known) {  // an element of no use in a book: its content stays
            children(n, context);
            return;
        }
        if (name == "a" && context.inLink) {  // a link inside a link: its text only
            shaped(n, Reshaped(*rule, Model::Phrasing), context);
            return;
        }
        if (!FitsIn(*rule, context.model)) {
            if (context.model == Model::Columns || (name == "col" && context.model == Model::Table))
                return;
            const Wrap wrap = WrapperIn(context.model);
            if (wrap.open.isEmpty()) {  // a flow or phrasing context: the element changes its name
                const ElementRule &shape = Reshaped(*rule, context.model);
                if (!shape.drop)
                    shaped(n, shape, context);
                return;
            }
            out += wrap.open;
            element(n, {Model::Flow, context.inLink});
            out += wrap.close;
            return;
        }
        shaped(n, *rule, context);
    }

    void idOf(const xmlNode *n, QByteArray &attrs)
    {
        QByteArray id = attr(n, "id").toByteArray();
        if (id.isEmpty() && qstrcmp(reinterpret_cast<const char *>(n->name), "a") == 0)
            id = attr(n, "name").toByteArray();
        id = id.trimmed();
        if (!IsValidId(id) || ids.contains(id))
            return;
        ids.insert(id);
        appendAttr(attrs, "id", id);
    }

    static void appendAttr(QByteArray &attrs, const char *name, QByteArrayView value)
    {
        attrs += ' ';
        attrs += name;
        attrs += "=\"";
        AppendXmlText(attrs, value, true);
        attrs += '"';
    }

    void open(const char *tag, const QByteArray &attrs, bool isVoid)
    {
        out += '<';
        out += tag;
        out += attrs;
        out += isVoid ? "/>" : ">";
    }

    void shaped(const xmlNode *n, const ElementRule &rule, Context context)
    {
        const QByteArrayView name(reinterpret_cast<const char *>(n->name));
        QByteArray attrs;
        idOf(n, attrs);
        if (name == "img") {
            picture(n, attrs, context);
            return;
        }
        const char *tag = rule.out;
        if (name == "a" && qstrcmp(tag, "a") == 0) {
            // A link that leads nowhere in a book (a script's, or none) keeps the words it holds:
            // the service's own buttons are known by their class and left out above.
            const QString href = link(QString::fromUtf8(attr(n, "href")));
            if (href.isEmpty())
                tag = "span";
            else
                appendAttr(attrs, "href", href.toUtf8());
        }
        for (const char *a : {"title", "dir", "width", "height", "colspan", "rowspan", "span", "start"}) {
            const QByteArrayView value = attr(n, a);
            if (!value.isNull() && KeepsAttribute(rule, a, value))
                appendAttr(attrs, a, value.trimmed());
        }
        open(tag, attrs, rule.isVoid);
        if (rule.isVoid)
            return;
        children(n, {rule.content, context.inLink || qstrcmp(tag, "a") == 0});
        out += "</";
        out += tag;
        out += '>';
    }

    // Where an <a href> leads in the book: a chapter, a place in this one, or the web; empty for
    // nowhere (a script's link too).
    QString link(const QString &given)
    {
        QString href = given.trimmed();
        // A saved page with links kept local names an article by its forwarding page: in the
        // book that is the article's chapter, or its address on the service.
        if (const QString service = ServiceAddressOfForwardingLink(href, targets.baseAddress); !service.isEmpty())
            href = service;
        if (href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive))
            return QString(u""_qs);
        if (href.startsWith(QLatin1Char('#'))) {
            sawFragment = true;
            const QByteArray id = href.mid(1).toUtf8();
            return known != nullptr && known->contains(id) ? href : QString(u""_qs);
        }
        if (const QString chapter = targets.chapterOf(href); !chapter.isEmpty())
            return chapter;
        const QUrl url(href, QUrl::TolerantMode);
        const QString scheme = url.scheme().toLower();
        const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https")
            || scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto");
        if (!url.isValid() || !web || (scheme != QLatin1String("mailto") && url.host().isEmpty()))
            return QString(u""_qs);
        return url.toString(QUrl::FullyEncoded);
    }

    void picture(const xmlNode *n, QByteArray &attrs, Context context)
    {
        const QString src = QString::fromUtf8(attr(n, "src")).trimmed();
        QByteArrayView alt = attr(n, "alt").trimmed();
        if (const QString inBook = targets.pictureOf(src); !inBook.isEmpty()) {
            appendAttr(attrs, "src", inBook.toUtf8());
            appendAttr(attrs, "alt", alt);
            for (const char *a : {"width", "height", "title"}) {
                const QByteArrayView value = attr(n, a);
                if (!value.isNull() && KeepsAttribute(*RuleFor("img"), a, value))
                    appendAttr(attrs, a, value.trimmed());
            }
            open("img", attrs, true);
            return;
        }
        if (alt.isEmpty())
            alt = attr(n, "title").trimmed();
        const QByteArray shown = alt.isEmpty() ? QByteArray("[图片]") : "[图片：" + alt.toByteArray() + "]";
        const QString web = context.inLink ? QString() : link(src);
        if (!web.isEmpty() && !web.startsWith(QLatin1Char('#')))
            appendAttr(attrs, "href", web.toUtf8());
        const char *tag = attrs.contains(" href=") ? "a" : "span";
        open(tag, attrs, false);
        AppendXmlText(out, shown);
        out += "</";
        out += tag;
        out += '>';
    }
};

}  // namespace

QByteArray ChapterMarkup(xmlNode *parent, const ChapterTargets &targets)
{
    Writer first(targets, nullptr);
    first.children(parent, {Model::Flow, false});
    if (!first.sawFragment)
        return first.out;
    // Links to places in the chapter: written again, now that the ids written are known.
    Writer second(targets, &first.ids);
    second.children(parent, {Model::Flow, false});
    return second.out;
}

}  // namespace quelmark
