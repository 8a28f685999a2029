#include "CookieStoreCopy.h"

#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace quelmark {

QByteArray StoreRow::bytes(int column) const
{
    const void *data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
}

qint64 StoreRow::integer(int column) const { return sqlite3_column_int64(statement, column); }

CookieStoreCopy::CookieStoreCopy(std::unique_ptr<QTemporaryDir> folder, sqlite3 *db, QString what)
    : folder(std::move(folder))
    , db(db)
    , what(std::move(what))
{
}

CookieStoreCopy::~CookieStoreCopy() { sqlite3_close(db); }

Result<std::unique_ptr<CookieStoreCopy>> CookieStoreCopy::open(const QString &database, const QString &what)
{
    if (!QFile::exists(database))
        return Failure{QStringLiteral("找不到 %1").arg(what)};
    // QTemporaryDir makes its folder for the user alone (0700).
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return Failure{QStringLiteral("无法读取 %1：无法建立临时文件夹（%2）").arg(what, folder->errorString())};
    const QString copy = folder->filePath(QStringLiteral("cookies.db"));
    QFile original(database);
    if (!original.copy(copy))
        return Failure{QStringLiteral("无法读取 %1（%2）").arg(what, original.errorString())};
    for (const char *companion : {"-wal", "-journal"}) {
        QFile beside(database + QLatin1String(companion));
        if (beside.exists() && !beside.copy(copy + QLatin1String(companion)))
            return Failure{QStringLiteral("无法读取 %1（%2）").arg(what, beside.errorString())};
    }
    sqlite3 *db = nullptr;
    // Read and write, on the copy: replaying a write-ahead log or rolling back a journal writes.
    const int code = sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (code != SQLITE_OK) {
        const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
        sqlite3_close(db);
        return Failure{QStringLiteral("无法读取 %1（%2）").arg(what, reason)};
    }
    return std::unique_ptr<CookieStoreCopy>(new CookieStoreCopy(std::move(folder), db, what));
}

bool CookieStoreCopy::hasColumn(const char *table, const char *column)
{
    bool found = false;
    const QByteArray sql = QByteArray("SELECT name FROM pragma_table_info('") + table + "')";
    const Status read = select(sql, [&](const StoreRow &row) { found = found || row.bytes(0) == column; });
    return read.ok() && found;
}

Status CookieStoreCopy::select(const QByteArray &sql, const std::function<void(const StoreRow &)> &row)
{
    sqlite3_stmt *statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
    if (code == SQLITE_OK) {
        const StoreRow current(statement);
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            row(current);
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE)
        return Failure{QStringLiteral("无法读取 %1（%2）").arg(what, QString::fromUtf8(sqlite3_errmsg(db)))};
    return {};
}

}  // namespace quelmark
