#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quelmark {

// The service's blog host, where its blogs' home pages and articles are.
inline constexpr QStringView serviceBlogHost = u"blog.sina.com.cn";
// The service's own base address: its blog host's, before a blog's user name.
inline constexpr QStringView serviceBaseAddress = u"http://blog.sina.com.cn/";

// The blog service's hosts, as the base address in use makes them: the service's own and the
// base address's host, which is how a mirror's or a test server's host counts as the service's.
// Host names compare without regard to case.
class ServiceHosts {
public:
    // The hosts for baseAddress, the part of a blog's home page address before the user name.
    // requestHost is the base's host as the HTTP library reads it, which is the name a request
    // to it goes by: the library writes some hosts its own way (127.1 and 2130706433 are
    // 127.0.0.1 to it, [0:0::1] is [::1], %6c is l), and either form is the base's.
    explicit ServiceHosts(QStringView baseAddress, QByteArrayView requestHost = {});
    // The hosts of the service itself, with its own base address.
    ServiceHosts() : ServiceHosts(serviceBaseAddress) {}

    // Whether host (without a port) is one of the service's, with which https is spoken and to
    // which a redirect from http to https is followed: the base address's host, the blog host,
    // its control host (control.blog.sina.com.cn, which lists the author's private articles),
    // the picture hosts its pages use ("*.sinaimg.cn", "static*.photo.sina.com.cn") and the
    // lazy-image placeholder's host.
    bool holds(QByteArrayView host) const;

    // Whether host takes the author's login: the service's own hosts, sina.com.cn and its
    // subdomains (blog.sina.com.cn, control.blog.sina.com.cn, ...), whatever the base address.
    // Never the picture hosts, which serve anyone (*.sinaimg.cn, static*.photo.sina.com.cn), a
    // mirror's or a test server's own host, or any other.
    bool takesLogin(QByteArrayView host) const;

    // Whether host is one of the service's hosts known to speak https on its standard port
    // (blog.sina.com.cn, control.blog.sina.com.cn): a request that carries the login goes to it
    // over https even where the address says http, so that the login never crosses the network
    // in the clear.
    bool speaksHttps(QByteArrayView host) const;

    // Whether host is one of the service's login pages (login.sina.com.cn, passport.sina.com.cn,
    // passport.weibo.com, passport.weibo.cn, login.weibo.cn): a request sent there was turned
    // away, since the blog is open only to its logged-in author.
    bool isLoginHost(QByteArrayView host) const;

    // Whether address is an https address on one of the service's hosts.
    bool holdsHttps(const QString &address) const;

    // Where the path of address starts, when it is an http, https or protocol-relative address
    // on a host that serves the service's article pages: blog.sina.com.cn, or the base address's
    // host and port (a port may be written when it is the scheme's default); -1 for any other.
    qsizetype articlePathStart(QStringView address) const;

private:
    QByteArray baseHost;       // lower case, without the port; empty when the base has none
    QByteArray requestHost;    // lower case; empty when not given
    QStringList articleHosts;  // blog.sina.com.cn, and the base's host with its port unless 80
};

// What an article address is compared by: on the service's hosts an article is the same under
// http and https (the service moving to https names its old articles anew), so an https address
// there stands for its http form; every other address stands for itself.
QString ArticleKey(const QString &address, const ServiceHosts &hosts);

}  // namespace quelmark
