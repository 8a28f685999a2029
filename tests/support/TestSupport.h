#pragma once

#include "RunObserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>

namespace quelmark::test {

QByteArray readBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// Removes everything in the folder at path (links themselves, never what they lead to), leaving
// the folder itself: a test's fake home made empty between cases.
void emptyFolder(const QString &path);

// A fixture page from tests/fixtures, with {BASE} and {USER} filled in.
QString fixture(const QString &name, const QString &base = {}, const QString &user = {});

// The article page the backup must write for content and title, spelled out here on its own so
// that the tests do not take the engine's word for it.
QByteArray expectedArticlePage(const QString &content, const QString &title);

// The exact bytes of the GET a backup sends to the test server on 127.0.0.1:port for target,
// written out here rather than taken from the fetcher; the Referer line only when given.
QByteArray expectedRequest(const QByteArray &target, quint16 port, const QByteArray &referer = {});

// A run observer that collects what the run says, for the tests to wait on and look at.
class CollectingLog : public RunObserver {
public:
    void addLogLine(const QString &line) override;
    void listPageRead(int page, int newArticles) override;
    void runFinished(const RunSummary &summary) override;

    // Waits until the run has finished and at least lines log lines have arrived (workers may
    // add theirs after the run's end). False on time-out.
    bool waitFinished(int lines = 0, int timeoutMs = 60'000);

    QStringList lines() const;
    RunSummary summary() const;
    int finishedCount() const;

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    QStringList collected;
    RunSummary last;
    int finished = 0;
};

}  // namespace quelmark::test

namespace quelmark::test {

// One row of an index block as a test expects it.
struct ExpectedRow {
    QString webURL;
    QString fileStem;
    QString title;
};

// One whole index block, spelled out here on its own.
QString expectedIndexBlock(const QString &userName, const QString &stamp, const QList<ExpectedRow> &rows);

}  // namespace quelmark::test
