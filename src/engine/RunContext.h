#pragma once

#include "Article.h"
#include "BackupLayout.h"
#include "RunObserver.h"
#include "RunRecords.h"
#include "ServiceSettings.h"

#include <QDateTime>
#include <QLocale>
#include <QLockFile>

#include <functional>
#include <memory>

namespace quelmark {

// Everything a run and its workers read, set before the run starts and not changed after, and
// the run's records. Workers hold it by shared pointer, so it lives as long as the last of them.
struct RunContext {
    BackupLayout layout;
    QString lastURL;  // the stop address from config.ini
    ServiceSettings service;
    std::shared_ptr<RunObserver> observer;
    // The clock and the regional formats of the index block's time stamp.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    QLocale locale = QLocale::system();
    // Held for the length of the run: one run per user and backup folder at a time.
    std::unique_ptr<QLockFile> lock;
    RunRecords records;
};

} // namespace quelmark
