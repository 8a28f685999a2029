#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quelmark {

// Whether host is one of the service's own, with which https is spoken and to which a redirect
// from http to https is followed: baseHost (the host of the base address in use, which is how a
// mirror's or a test's host counts as the service's), the blog host, the picture hosts its pages
// use ("*.sinaimg.cn", "static*.photo.sina.com.cn") and the lazy-image placeholder's host. Host
// names compare without regard to case.
bool IsServiceHost(QByteArrayView host, QByteArrayView baseHost);

// The host of an absolute address, without the port; empty when it has none. For baseHost above.
QByteArray HostOf(const QString &address);

// Whether address is an https address on one of the service's hosts.
bool IsServiceHttps(const QString &address, QByteArrayView baseHost);

// What an article address is compared by: on the service's hosts an article is the same under
// http and https (the service moving to https names its old articles anew), so an https address
// there stands for its http form; every other address stands for itself.
QString ArticleKey(const QString &address, QByteArrayView baseHost);

}  // namespace quelmark
