#include "BlogChoices.h"

#include "ProfileFile.h"

namespace quelmark {

const QList<ChoiceInfo> &AllChoices()
{
    static const QList<ChoiceInfo> choices = {
        {Choice::Images, QStringLiteral("images"), QStringLiteral("images"), false,
         QStringLiteral("从这次备份起，也备份博客的图片。")},
        {Choice::Catalogue, QStringLiteral("catalogue"), QStringLiteral("catalogue"), true,
         QStringLiteral("保持 catalogue.html 为最新：每篇文章一行，带搜索框（默认）。")},
        {Choice::LocalLinks, QStringLiteral("localLinks"), QStringLiteral("local-links"), false,
         QStringLiteral("博客文章之间的链接打开保存的副本。")},
        {Choice::Epub, QStringLiteral("epub"), QStringLiteral("epub"), false,
         QStringLiteral("把整个博客保持为一本电子书 <用户名>.epub。")},
        {Choice::Wordpress, QStringLiteral("wordpress"), QStringLiteral("wordpress"), false,
         QStringLiteral("把整个博客保持为 WordPress 导出文件 <用户名>.wordpress.xml，可导入其他博客平台。")},
    };
    return choices;
}

bool &BlogChoices::operator[](Choice choice)
{
    switch (choice) {
    case Choice::Images:
        return images;
    case Choice::Catalogue:
        return catalogue;
    case Choice::LocalLinks:
        return localLinks;
    case Choice::Epub:
        return epub;
    case Choice::Wordpress:
        break;
    }
    return wordpress;
}

// The cast only reuses the switch above: the result is a copy, so the const object is not changed.
bool BlogChoices::operator[](Choice choice) const { return const_cast<BlogChoices &>(*this)[choice]; }

BlogChoices ReadBlogChoices(const BackupLayout &layout)
{
    static const QStringList yes
        = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"), QStringLiteral("on")};
    static const QStringList no
        = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("off")};
    BlogChoices choices;
    for (const ChoiceInfo &info : AllChoices()) {
        const QString value = ReadProfileString(layout.stateFile(), layout.userName, info.key).trimmed();
        // Case and outer spaces are ignored, so " ON " gives true. A value in neither list, such
        // as "2" or an empty one, gives the default: true for Catalogue, false for Images.
        if (yes.contains(value, Qt::CaseInsensitive))
            choices[info.choice] = true;
        else if (no.contains(value, Qt::CaseInsensitive))
            choices[info.choice] = false;
        else
            choices[info.choice] = info.byDefault;
    }
    return choices;
}

Status StoreBlogChoice(const BackupLayout &layout, Choice choice, bool on)
{
    for (const ChoiceInfo &info : AllChoices()) {
        if (info.choice == choice)
            return WriteProfileString(layout.stateFile(), layout.userName, info.key,
                                      on ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // Reached only when no row of the table has this choice; nothing has been written.
    return Failure{QStringLiteral("未知的选项")};
}

}  // namespace quelmark
