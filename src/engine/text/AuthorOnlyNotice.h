#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace quelmark {

// Whether a page of the service shows its notice that the blog is open only to its logged-in
// author, "系统维护中，博文仅作者可见。登陆后可查看本人文章。", in any of its wordings: "仅作者"
// or "仅博主" (可见), "登录后" or "登陆后" (可查看, 查看, 才能查看). The service shows it in place of the article list and the
// articles to a visitor without the author's login. Ask it only of a page that lacks what it was
// fetched for (its list, its article): an article that quotes the notice is still an article.
bool ShowsAuthorOnlyNotice(QStringView page);
// The same for a page's bytes, as UTF-8.
bool ShowsAuthorOnlyNotice(QByteArrayView page);

}  // namespace quelmark
