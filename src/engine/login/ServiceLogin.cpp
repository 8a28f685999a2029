#include "ServiceLogin.h"

namespace quelmark {

Result<LoginRead> ReadLogin(const LoginSource &source)
{
    if (source.isNone())
        return LoginRead{};
    return Failure{QStringLiteral("还不能读取登录信息")};
}

QList<BrowserProfile> FindBrowserProfiles() { return {}; }

}  // namespace quelmark
