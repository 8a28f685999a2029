#include "SyntheticBlog.h"

#include <QRandomGenerator>

namespace quelmark::test {
namespace {

const QString placeholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");

} // namespace

SyntheticBlog::SyntheticBlog(Options o) : options(std::move(o))
{
    const QString sentence = QStringLiteral("<p>春天来了，我们去郊外踏青。The quick brown fox jumps.</p>\n");
    const qsizetype sentenceBytes = sentence.toUtf8().size();
    if (options.bodyBytes > 0)
        filler = sentence.repeated((options.bodyBytes + sentenceBytes - 1) / sentenceBytes);
}

void SyntheticBlog::publish(int n)
{
    std::lock_guard lock(mutex);
    count += n;
}

int SyntheticBlog::articleCount() const
{
    std::lock_guard lock(mutex);
    return count;
}

void SyntheticBlog::retitle(int k, const QString &title)
{
    std::lock_guard lock(mutex);
    titles.insert(k, title);
}

void SyntheticBlog::unpublish(int k)
{
    std::lock_guard lock(mutex);
    removed.insert(k);
}

bool SyntheticBlog::isPublished(int k) const
{
    std::lock_guard lock(mutex);
    return k >= 0 && k < count && !removed.contains(k);
}

QList<int> SyntheticBlog::shownArticles() const
{
    QList<int> shown;
    for (int k = count - 1; k >= 0; --k) {
        if (!removed.contains(k))
            shown.append(k);
    }
    return shown;
}

void SyntheticBlog::setFault(std::function<std::optional<Reply>(const Request &)> f)
{
    std::lock_guard lock(mutex);
    fault = std::move(f);
}

QString SyntheticBlog::homePath() const { return QLatin1Char('/') + options.userName; }

QString SyntheticBlog::listPath(int n) const
{
    return QStringLiteral("/s/articlelist_%1_0_%2.html").arg(options.uid).arg(n);
}

QString SyntheticBlog::articlePath(int k) const
{
    return QStringLiteral("/s/blog_%1%2.html").arg(options.uid.left(8)).arg(k, 6, 10, QLatin1Char('0'));
}

QString SyntheticBlog::articleAddress(int k, const QString &origin) const
{
    return origin + articlePath(k) + (options.laterMarkup ? QStringLiteral("?tj=1") : QString());
}

QString SyntheticBlog::articleTitle(int k) const
{
    if (const auto t = titles.constFind(k); t != titles.constEnd())
        return *t;
    switch (k % 7) {
    case 1: return QStringLiteral("C#: what? %1").arg(k);
    case 2: return QStringLiteral("a&nbsp;b %1").arg(k);
    case 3: return QStringLiteral("<b>粗体</b> %1").arg(k);
    case 4: return QStringLiteral("路径/斜杠\\反*星|竖\"引\" %1").arg(k);
    case 5: return QStringLiteral("春游 %1").arg(k);
    default: return QStringLiteral("第%1篇文章").arg(k);
    }
}

QString SyntheticBlog::numberedTitle(int n, const QString &title)
{
    QString t = QString::number(n) + QLatin1Char(' ') + title;
    return t.remove(QStringLiteral("&nbsp;"));
}

QString SyntheticBlog::headingBlock(int k) const
{
    return QStringLiteral("<div id=\"articlebody\" class=\"artical\" favMD5='%1'>\n"
                          "<div class=\"articalTitle\">\n"
                          "<h2 id=\"t_%1\" class=\"titName SG_txta\">%2</h2>\n"
                          "<span class=\"time SG_txtc\">(2009-03-%3 10:20:30)</span>\n"
                          "</div>\n")
        .arg(k)
        .arg(articleTitle(k))
        .arg(1 + k % 28, 2, 10, QLatin1Char('0'));
}

QString SyntheticBlog::bodyBlock(int k, bool lazy) const
{
    const QString image = QStringLiteral("http://s%1.sinaimg.cn/middle/img%2.jpg&amp;690").arg(1 + k % 16).arg(k);
    QString body;
    if (!options.laterMarkup) {
        body = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"articalContent  \">\n"
                              "<p>这是第%1篇文章的正文。</p>\n").arg(k);
        body += lazy ? QStringLiteral("<p><img src=\"%1\" real_src=\"%2\" alt=\"pic\" /></p>\n").arg(placeholder, image)
                     : QStringLiteral("<p><img src=\"%1\" alt=\"pic\" /></p>\n").arg(image);
    } else {
        static const char *const classes[] = {"articalContent  ", "articalContent   ", "articalContent   newfont_family"};
        body = QStringLiteral("<div id=\"sina_keyword_ad_area2\" class=\"%1\">\n<p>这是第%2篇文章的正文。</p>\n")
                   .arg(QLatin1String(classes[k % 3]))
                   .arg(k);
        const QString relativeImage = image.mid(5);
        const QString capitalImage = QStringLiteral("http://s9.sinaimg.cn/orignal/big%1.jpg").arg(k);
        if (lazy) {
            body += QStringLiteral("<p><img src=\"%1\" real_src =\"%2\" alt=\"pic\" /></p>\n")
                        .arg(placeholder.mid(5), relativeImage);
            body += QStringLiteral("<p><IMG SRC=\"%1\" REAL_SRC=\"%2\" /></p>\n").arg(placeholder, capitalImage);
        } else {
            body += QStringLiteral("<p><img src=\"%1\" alt=\"pic\" /></p>\n").arg(image);
            body += QStringLiteral("<p><IMG src=\"%1\" /></p>\n").arg(capitalImage);
        }
    }
    body += QStringLiteral("<p><img src=\"http://example.invalid/plain%1.png\" /></p>\n").arg(k);
    body += filler;
    body += QStringLiteral("</div>\n");
    return body;
}

QString SyntheticBlog::articleContent(int k) const
{
    return headingBlock(k) + QStringLiteral("</div>") + bodyBlock(k, false);
}

QString SyntheticBlog::articlePage(int k) const
{
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                          "<title>%1_%2_新浪博客</title>\n</head>\n<body>\n<div id=\"column_2\">\n")
               .arg(articleTitle(k), options.userName)
        + headingBlock(k)
        + QStringLiteral("<div class=\"turnBoxzz\"><a href=\"#\" class=\"SG_aBtn\">转载</a></div>\n"
                         "</div>\n<div class=\"articalTag\">标签：测试</div>\n")
        + bodyBlock(k, true)
        + QStringLiteral("<div class=\"shareUp\"><a href=\"#\">分享</a></div>\n"
                         "<div class=\"articalInfo\">阅读 (12)</div>\n</div>\n</body>\n</html>\n");
}

QString SyntheticBlog::homePage(const QString &origin, const QString &askedName) const
{
    const QString base = (options.laterMarkup ? origin.mid(5) : origin) + QLatin1Char('/');
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                          "<title>%1_新浪博客</title>\n</head>\n<body>\n"
                          "<div class=\"blognav\" id=\"blognav\">\n<div class=\"blognavInfo\">\n"
                          "<span><a href=\"%2%1\" class=\"on\">首页</a></span>\n"
                          "<span><a href=\"%2s/articlelist_%3_0_1.html\">博文目录</a></span>\n"
                          "<span><a href=\"%2s/album_%3_1.html\">图片</a></span>\n"
                          "<span class=\"last\"><a href=\"%2s/profile_%3.html\">关于我</a></span>\n"
                          "</div>\n</div>\n<div id=\"column_1\">欢迎光临</div>\n</body>\n</html>\n")
        .arg(askedName, base, options.uid);
}

QString SyntheticBlog::listPage(int n, const QString &origin) const
{
    const QList<int> articles = shownArticles();
    const int total = int(articles.size());
    const int pages = qMax(1, (total + options.pageSize - 1) / options.pageSize);
    int shown = n;
    if (n > pages) {
        if (options.pastLast == PastLastPage::Empty)
            shown = 0;
        else
            shown = pages;
    }
    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\" />\n"
                                  "<title>博文目录_%1_新浪博客</title>\n</head>\n<body>\n"
                                  "<div class=\"articleList\">\n").arg(options.userName);
    if (shown > 0) {
        const int first = (shown - 1) * options.pageSize;
        for (int i = first; i < first + options.pageSize && i < total; ++i) {
            const int k = articles[i];
            page += QStringLiteral("<div class=\"articleCell SG_j_linedot1\">\n<p class=\"atc_main SG_dot\">\n"
                                   "<span class=\"atc_ico SG_icon SG_ico_13\" title=\"原创\"></span>\n"
                                   "<span class=\"atc_title\"><a title=\"\" target=\"_blank\" href=\"%1\">%2</a></span>\n"
                                   "</p>\n<p class=\"atc_info\"><span class=\"atc_tm SG_txtc\">2009-03-01 10:20</span></p>\n"
                                   "</div>\n")
                        .arg(options.laterMarkup ? articleAddress(k, origin).mid(5) : articleAddress(k, origin),
                             articleTitle(k).toHtmlEscaped());
        }
    }
    // The pager: previous, the first page, the pages beside this one, the last page, next.
    page += QStringLiteral("</div>\n<div class=\"SG_page\"><ul class=\"SG_pages\">\n<span>共%1页</span>\n").arg(pages);
    const int here = qMin(n, pages);
    auto link = [&](int p, const QString &text) {
        page += QStringLiteral("<li><a href=\"%1\">%2</a></li>\n").arg(listPath(p), text);
    };
    if (here > 1)
        link(here - 1, QStringLiteral("上一页"));
    for (int p : {1, here - 1, here, here + 1, pages}) {
        if (p >= 1 && p <= pages && (p == 1 || p == pages || qAbs(p - here) <= 1))
            link(p, QString::number(p));
    }
    if (here < pages)
        link(here + 1, QStringLiteral("下一页"));
    page += QStringLiteral("</ul></div>\n</body>\n</html>\n");
    return page;
}

Reply SyntheticBlog::handle(const Request &request, const QString &origin)
{
    std::function<std::optional<Reply>(const Request &)> f;
    {
        std::lock_guard lock(mutex);
        f = fault;
    }
    if (f) {
        if (std::optional<Reply> faulty = f(request)) {
            faulty->delayMs = qMax(faulty->delayMs, options.delayMs);
            return *faulty;
        }
    }
    std::lock_guard lock(mutex);
    QString path = QString::fromUtf8(request.target);
    if (options.laterMarkup)
        path = path.section(QLatin1Char('?'), 0, 0);
    Reply reply = Reply::status_(404, "Not Found", "<html>404</html>");
    if (path.compare(homePath(), Qt::CaseInsensitive) == 0) {
        // The service knows a blog's name whatever its case, and its home tab repeats the name
        // as it was asked for.
        reply = Reply::ok(homePage(origin, path.mid(1)).toUtf8());
    } else if (path.startsWith(QStringLiteral("/s/articlelist_"))) {
        const QString prefix = QStringLiteral("/s/articlelist_%1_0_").arg(options.uid);
        bool ok = false;
        const int n = path.mid(prefix.size()).chopped(5).toInt(&ok);
        if (path.startsWith(prefix) && path.endsWith(QStringLiteral(".html")) && ok && n > 0)
            reply = Reply::ok(listPage(n, origin).toUtf8());
    } else {
        const QString prefix = QStringLiteral("/s/blog_") + options.uid.left(8);
        bool ok = false;
        const int k = path.mid(prefix.size(), 6).toInt(&ok);
        if (ok && k >= 0 && k < count && !removed.contains(k) && path == articlePath(k))
            reply = Reply::ok(articlePage(k).toUtf8());
        if (options.jitterMs > 0)
            reply.delayMs += int(QRandomGenerator::global()->bounded(options.jitterMs));
    }
    reply.delayMs += options.delayMs;
    return reply;
}

QString SyntheticBlog::newestAddress(const QString &origin) const
{
    std::unique_lock lock(mutex);
    const QList<int> shown = shownArticles();
    lock.unlock();
    return shown.isEmpty() ? QString() : articleAddress(shown.first(), origin);
}

} // namespace quelmark::test
