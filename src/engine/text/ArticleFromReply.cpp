#include "ArticleFromReply.h"

#include "SavedPageRead.h"

#include <utility>

namespace quelmark {

MadeArticle MakeArticle(QByteArrayView validReply, const ArticleMaking &how)
{
    MadeArticle made;
    made.cut = GetContent(validReply);
    if (!made.cut.complete)
        return made;
    made.title = NumberedTitle(how.number, made.cut.title);
    made.page = ArticlePageBytes(made.cut, made.title, how.placeholder, how.links);
    if (how.privateList)
        MarkPrivateArticle(made.page);
    return made;
}

ArticleFromReply MakeArticleFromReply(QByteArray reply, const ArticleMaking &how)
{
    ArticleFromReply article;
    article.reply = ValidUtf8(std::move(reply));
    article.made = MakeArticle(article.reply, how);
    return article;
}

}  // namespace quelmark
