#include "XhtmlChapter.h"

#include "SavedPageRead.h"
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

namespace {

// libxml2's tree of a saved page's body, its markup under the tree's <body>, parsed as it stands
// in its page (a <body> open around it). A recovering HTML parser: the service's markup has
// upper-case tags, unclosed elements, bare attribute values and HTML's named entities; it never
// reaches for the network. Without XML_PARSE_HUGE it stops at 256 levels and drops the rest.
std::unique_ptr<xmlDoc, DocFree> parseBody(QByteArrayView body)
{
    QByteArray page;
    page.reserve(body.size() + 32);
    page += "<html><body>";
    page += body;
    page += "</body></html>";
    std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(page.constData(), int(page.size()), nullptr, "UTF-8",
                                                        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                                            | HTML_PARSE_NONET | HTML_PARSE_COMPACT | XML_PARSE_HUGE));
    // Its markup stands two levels down (<html>, <body>), where its page has it three (in the body
    // block): 197 levels of it stay nested either way.
    if (xmlNode *root = doc == nullptr ? nullptr : xmlDocGetRootElement(doc.get()))
        flattenDeep(root, 199);
    return doc;
}

// The chapter's document: its title, the line of the heading's time, category and tags, then the
// body's markup.
QByteArray chapterXhtml(const Chapter &chapter, const QByteArray &content, const QString &stylesheet)
{
    QStringList about;
    if (chapter.heading.time.isValid())
        about.append(chapter.heading.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!chapter.heading.category.isEmpty())
        about.append(QStringLiteral("分类：") + chapter.heading.category);
    if (!chapter.heading.tags.isEmpty())
        about.append(QStringLiteral("标签：") + chapter.heading.tags.join(QStringLiteral("、")));
    QByteArray x;
    x.reserve(content.size() + 1024);
    x += XhtmlHead(chapter.title, stylesheet);
    x += "<h1>" + escaped(chapter.title) + "</h1>\n";
    if (!about.isEmpty())
        x += "<p class=\"about\">" + escaped(about.join(QStringLiteral("　"))) + "</p>\n";
    x += "<div class=\"article\">\n";
    x += content;
    x += "\n</div>\n</body>\n</html>\n";
    return x;
}

}  // namespace

Chapter MakeChapter(const QByteArray &page, const QString &ownTitle, const ChapterTargets &targets,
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
    chapter.heading = ReadSavedHeading(page);
    chapter.title = chapter.heading.title;
    if (chapter.title.isEmpty())
        chapter.title = ownTitle;
    if (chapter.title.isEmpty())
        chapter.title = QStringLiteral("无题");
    const std::unique_ptr<xmlDoc, DocFree> doc = parseBody(SavedPageBody(page));
    xmlNode *root = doc == nullptr ? nullptr : xmlDocGetRootElement(doc.get());
    xmlNode *body = root == nullptr ? nullptr : findByName(root, "body");
    const QByteArray content = body == nullptr ? QByteArray() : ChapterMarkup(body, targets);
    // A page cut short in memory would be a chapter cut short without a word: none is made.
    if (xmlOutOfMemory) {
        chapter.failure = QStringLiteral("内存不够");
        return chapter;
    }
    if (doc == nullptr) {
        chapter.failure = QStringLiteral("网页无法解析");
        return chapter;
    }
    chapter.xhtml = chapterXhtml(chapter, content, stylesheet);
    return chapter;
}

}  // namespace quelmark
