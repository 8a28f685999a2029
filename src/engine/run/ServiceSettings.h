#pragma once

#include "FetchLimits.h"
#include "ServiceHosts.h"
#include "ServiceLogin.h"

#include <QString>

namespace quelmark {

// Where the blog service is and how it is fetched. Tests and mirrors put their own base here.
struct ServiceSettings {
    // The part of a blog's home page address before the user name; ends with "/".
    QString baseAddress = serviceBaseAddress.toString();
    // The image the service puts in src while the real address waits in real_src.
    QString imagePlaceholder = QStringLiteral("http://simg.sinajs.cn/blog7style/images/common/sg_trans.gif");
    FetchLimits limits;
    // The author's login, sent with requests to the service's own hosts and no others; empty
    // when there is none.
    ServiceLogin login;
    // The most list pages a walk reads. The service shows 50 articles a page, so this is 100,000
    // articles, several times what the largest blogs hold; a list that still goes on past it is
    // no blog's list (a server that makes up a new page whenever it is asked), and the run stops
    // there as it does at a list page that failed.
    int maxListPages = 2000;
};

}  // namespace quelmark
