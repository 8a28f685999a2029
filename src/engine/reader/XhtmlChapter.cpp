#include "XhtmlChapter.h"

#include "CatalogueRecord.h"
#include "XmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace quelmark {
namespace {

// libxml2 takes its memory through these: an allocation that fails leaves a tree cut short
// (its parser stops, and recovers, without a word), so the thread that asked is told here.
thread_local bool xmlOutOfMemory = false;
std::atomic<bool> refuseXmlMemory{false};

void *xmlAllocate(size_t size)
{
    void *p = refuseXmlMemory.load(std::memory_order_relaxed) ? nullptr : std::malloc(size);
    if (p == nullptr)
        xmlOutOfMemory = true;
    return p;
}

void *xmlReallocate(void *old, size_t size)
{
    void *p = refuseXmlMemory.load(std::memory_order_relaxed) ? nullptr : std::realloc(old, size);
    if (p == nullptr)
        xmlOutOfMemory = true;
    return p;
}

char *xmlDuplicate(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    char *p = static_cast<char *>(xmlAllocate(size));
    if (p != nullptr)
        std::memcpy(p, text, size);
    return p;
}

void xmlRelease(void *p) { std::free(p); }

void saysNothing(void *, const char *, ...) {}

struct DocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};

bool hasClass(const xmlNode *n, const char *wanted)
{
    xmlChar *value = xmlGetProp(n, reinterpret_cast<const xmlChar *>("class"));
    if (value == nullptr)
        return false;
    const QByteArray classes = QByteArray(reinterpret_cast<const char *>(value)).simplified();
    xmlFree(value);
    return classes.split(' ').contains(QByteArray(wanted));
}

// The first element under n with the class, in document order.
xmlNode *findByClass(xmlNode *n, const char *wanted)
{
    for (xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (hasClass(c, wanted))
            return c;
        if (xmlNode *found = findByClass(c, wanted))
            return found;
    }
    return nullptr;
}

xmlNode *findByName(xmlNode *n, const char *name)
{
    for (xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        if (qstrcmp(reinterpret_cast<const char *>(c->name), name) == 0)
            return c;
        if (xmlNode *found = findByName(c, name))
            return found;
    }
    return nullptr;
}

// The text of n as a browser shows it: a script's or a style's text is not shown.
void appendText(const xmlNode *n, QByteArray &text)
{
    for (const xmlNode *c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE)
            text += reinterpret_cast<const char *>(c->content);
        else if (c->type == XML_ELEMENT_NODE && qstrcmp(reinterpret_cast<const char *>(c->name), "script") != 0
                 && qstrcmp(reinterpret_cast<const char *>(c->name), "style") != 0)
            appendText(c, text);
    }
}

QString textOf(const xmlNode *n)
{
    QByteArray text;
    appendText(n, text);
    return QString::fromUtf8(text).simplified();
}

// Everything nested deeper than limit under root is moved up to that depth, in its order, by a
// walk that does not recurse. The chapter's writer recurses once a level and a reader's XML
// parser refuses a document deeper than 256 levels, so a page of 100,000 unclosed <div>s must
// not stay that deep; libxml2's parser, without a limit of its own, keeps every word of it.
void flattenDeep(xmlNode *root, int limit)
{
    xmlNode *n = root;
    int depth = 0;
    while (n != nullptr) {
        if (depth >= limit && n->children != nullptr) {
            xmlNode *after = n;
            while (xmlNode *c = n->children) {
                xmlUnlinkNode(c);
                after = xmlAddNextSibling(after, c);  // adjacent texts merge: the merged node comes back
            }
        }
        if (n->children != nullptr) {
            n = n->children;
            ++depth;
            continue;
        }
        while (n != root && n->next == nullptr) {
            n = n->parent;
            --depth;
        }
        n = n == root ? nullptr : n->next;
    }
}

QByteArray escaped(const QString &text)
{
    QByteArray out;
    AppendXmlText(out, text.toUtf8());
    return out;
}

}  // namespace

QByteArray XhtmlHead(const QString &title, const QString &stylesheet, bool navigation)
{
    QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\"";
    if (navigation)
        head += " xmlns:epub=\"http://www.idpf.org/2007/ops\"";
    head += " xml:lang=\"zh-CN\" lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\"/>\n<title>" + escaped(title)
        + "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"" + escaped(stylesheet)
        + "\"/>\n</head>\n<body>\n";
    return head;
}

void RefuseXmlMemoryForTesting(bool refuse) { refuseXmlMemory = refuse; }

Chapter MakeChapter(const QByteArray &page, const QString &listedTitle, const ChapterTargets &targets,
                    const QString &stylesheet)
{
    // libxml2 sets up its globals on first use; done once, before any thread could race for it.
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        xmlMemSetup(xmlRelease, xmlAllocate, xmlReallocate, xmlDuplicate);
        xmlInitParser();
    });
    xmlOutOfMemory = false;
    // libxml2 would write what it cannot do (no memory) to standard error, on each thread that
    // parses: the failure is the chapter's, said once in the log.
    xmlSetGenericErrorFunc(nullptr, saysNothing);

    Chapter chapter;
    // The heading block ends where the body starts: only that much is decoded for it.
    const qsizetype bodyAt = page.indexOf("<div id=\"sina_keyword_ad_area2\"");
    chapter.heading = ReadArticleHeading(QString::fromUtf8(bodyAt < 0 ? page : page.first(bodyAt)));
    // A recovering HTML parser: the service's markup has upper-case tags, unclosed elements,
    // bare attribute values and HTML's named entities; it never reaches for the network. Without
    // XML_PARSE_HUGE it stops at 256 levels and drops the rest of the page.
    const std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(page.constData(), int(page.size()), nullptr, "UTF-8",
                                                              HTML_PARSE_RECOVER | HTML_PARSE_NOERROR
                                                                  | HTML_PARSE_NOWARNING | HTML_PARSE_NONET
                                                                  | HTML_PARSE_COMPACT | XML_PARSE_HUGE));
    xmlNode *root = doc == nullptr ? nullptr : xmlDocGetRootElement(doc.get());
    if (root != nullptr)
        flattenDeep(root, 200);
    xmlNode *body = root == nullptr ? nullptr : findByName(root, "body");
    if (xmlNode *title = root == nullptr ? nullptr : findByClass(root, "titName"))
        chapter.title = textOf(title);
    if (chapter.title.isEmpty())
        chapter.title = OwnTitle(listedTitle);
    if (chapter.title.isEmpty())
        chapter.title = QStringLiteral("无题");

    QByteArray content;
    if (body != nullptr) {
        xmlNode *article = findByClass(body, "articalContent");
        content = ChapterMarkup(article != nullptr ? article : body, targets);
    }
    // A page cut short in memory would be a chapter cut short without a word: none is made.
    if (xmlOutOfMemory) {
        chapter.failure = QStringLiteral("内存不够");
        return chapter;
    }
    if (doc == nullptr && !page.isEmpty()) {
        chapter.failure = QStringLiteral("网页无法解析");
        return chapter;
    }

    QStringList about;
    if (chapter.heading.time.isValid())
        about.append(chapter.heading.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!chapter.heading.category.isEmpty())
        about.append(QStringLiteral("分类：") + chapter.heading.category);
    if (!chapter.heading.tags.isEmpty())
        about.append(QStringLiteral("标签：") + chapter.heading.tags.join(QStringLiteral("、")));

    QByteArray &x = chapter.xhtml;
    x.reserve(content.size() + 1024);
    x += XhtmlHead(chapter.title, stylesheet);
    x += "<h1>" + escaped(chapter.title) + "</h1>\n";
    if (!about.isEmpty())
        x += "<p class=\"about\">" + escaped(about.join(QStringLiteral("　"))) + "</p>\n";
    x += "<div class=\"article\">\n";
    x += content;
    x += "\n</div>\n</body>\n</html>\n";
    return chapter;
}

}  // namespace quelmark
