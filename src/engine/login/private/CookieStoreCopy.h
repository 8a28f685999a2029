#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;
class QTemporaryDir;

namespace quelmark {

// One row of a query on a cookie store, its columns by number.
class StoreRow {
public:
    explicit StoreRow(sqlite3_stmt *statement) : statement(statement) {}
    QByteArray bytes(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3_stmt *statement;
};

// A browser's cookie database, read from a copy in a private temporary folder: the browser
// holds its own locked while it runs, and its latest changes may wait in the write-ahead log or
// the rollback journal beside it, which are copied too. The copy goes when this does.
class CookieStoreCopy {
public:
    // what names the store in the log's words ("Firefox 的 Cookie 数据库 <path>").
    static Result<std::unique_ptr<CookieStoreCopy>> open(const QString &database, const QString &what);
    ~CookieStoreCopy();
    CookieStoreCopy(const CookieStoreCopy &) = delete;
    CookieStoreCopy &operator=(const CookieStoreCopy &) = delete;

    bool hasColumn(const char *table, const char *column);
    // Runs sql, handing each row to row; fails with the database's own words.
    Status select(const QByteArray &sql, const std::function<void(const StoreRow &)> &row);

private:
    CookieStoreCopy(std::unique_ptr<QTemporaryDir> folder, sqlite3 *db, QString what);

    std::unique_ptr<QTemporaryDir> folder;
    sqlite3 *db;
    QString what;
};

}  // namespace quelmark
