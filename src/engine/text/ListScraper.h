#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// The address of a blog's first article-list page, found in its home page's navigation bar: the
// tab that follows the home tab ("首页"), which on the service is the article catalogue. Empty
// when the page is empty or lacks the catalogue marker "博文目录". base ends with "/".
QString FirstListAddress(QStringView homePage, const QString &base, const QString &userName);

// The first list page's address less its last six characters ("1.html").
QString ListPageStem(const QString &firstListAddress);

// The address of list page n: stem + n + ".html".
QString ListPageAddress(const QString &stem, int n);

// Every article address of a list page, in page order, duplicates kept: the first href after
// each title span. A protocol-relative one gets scheme ("http:" or "https:", the list page's).
QStringList ArticleAddresses(QStringView listPage, QStringView scheme = u"http:");

// How many list pages the list has, as the pager at the foot of a list page shows it: its count
// ("共N页"), or without one the highest page number its links lead to. 0 when the page shows no
// pager.
int ShownPageCount(QStringView listPage);

}  // namespace quelmark
