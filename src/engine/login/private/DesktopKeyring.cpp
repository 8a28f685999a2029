// libsecret's headers come first: GLib's names a field "signals", which Qt defines as a word.
#include <libsecret/secret.h>

#include "DesktopKeyring.h"

#include <memory>

namespace quelmark {

namespace {

// A schema Chromium stores its password under (components/os_crypt, key_storage_libsecret): its
// name, its flags and its one attribute, when it has one (a string).
SecretSchema chromiumSchema(const char *name, SecretSchemaFlags flags, const char *attribute)
{
    SecretSchema schema = {};  // every attribute after the last is null, every reserved field zero
    schema.name = name;
    schema.flags = flags;
    if (attribute)
        schema.attributes[0] = {attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
}
const SecretSchema schemaV2
    = chromiumSchema("chrome_libsecret_os_crypt_password_v2", SECRET_SCHEMA_DONT_MATCH_NAME, "application");
const SecretSchema schemaV1 = chromiumSchema("chrome_libsecret_os_crypt_password", SECRET_SCHEMA_NONE, nullptr);

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct PasswordFree {
    void operator()(gchar *password) const { secret_password_free(password); }
};

}  // namespace

Result<QByteArray> ChromiumKeyringPassword(const char *application, const QString &browser)
{
    for (const SecretSchema *schema : {&schemaV2, &schemaV1}) {
        GError *raw = nullptr;
        std::unique_ptr<gchar, PasswordFree> password(
            schema == &schemaV2
                ? secret_password_lookup_sync(schema, nullptr, &raw, "application", application, nullptr)
                : secret_password_lookup_sync(schema, nullptr, &raw, nullptr));
        const std::unique_ptr<GError, ErrorFree> error(raw);
        if (error)
            return Failure{QStringLiteral("无法读取 %1 的 Cookie：它们用桌面钥匙环里的密钥加密，而这里没有可用的钥匙环"
                                          "（%2）；请在登录了桌面的会话里再试一次")
                               .arg(browser, QString::fromUtf8(error->message))};
        if (password)
            return QByteArray(password.get());
    }
    return Failure{QStringLiteral("桌面钥匙环里没有 %1 的 Cookie 密钥，无法解密它的 Cookie").arg(browser)};
}

}  // namespace quelmark
