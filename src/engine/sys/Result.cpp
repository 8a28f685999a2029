/*
 * Words errno values and caught exceptions for the log.
 */
#include "Result.h"

#include <cstring>
#include <new>

namespace quelmark {

Failure SystemFailure(const QString &what, int e)
{
    // One arg call fills both places at once, so a "%2" inside what stays literal.
    return Failure{QStringLiteral("%1（%2）").arg(what, QString::fromLocal8Bit(std::strerror(e)))};
}

QString ThrownReason(const std::exception &e)
{
    const QString what = QString::fromLocal8Bit(e.what());
    if (dynamic_cast<const std::bad_alloc *>(&e))
        return QStringLiteral("内存不足（%1）").arg(what);
    return QStringLiteral("工作因异常中止（%1）").arg(what);
}

}  // namespace quelmark
