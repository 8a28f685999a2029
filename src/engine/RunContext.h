#pragma once

#include "IndexPage.h"
#include "blogLink.h"
#include "BackupLayout.h"
#include "RunObserver.h"
#include "ServiceSettings.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QLockFile>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace quelmark {

// The records of one run, shared by the run and all its workers and changed only under CS.
struct RunRecords {
    std::mutex CS;                     // the run lock
    std::condition_variable changed;   // signalled whenever doneCount grows
    QList<blogLink> blogLinks;         // saved articles, in the order their workers finished
    int doneCount = 0;                 // workers that have finished, saved or not
    int startedCount = 0;              // workers the run has started
    QList<qint32> failedIds;           // numbers of the articles that were not saved
};

// Everything a run and its workers read, set before the run starts and not changed after, and
// the run's records. Workers hold it by shared pointer, so it lives as long as the last of them.
struct RunContext {
    BackupLayout layout;
    QString lastURL;  // the stop address from config.ini
    ServiceSettings service;
    std::shared_ptr<RunObserver> observer;
    StampClock stamp;
    // Held for the length of the run: one run per user and backup folder at a time.
    std::unique_ptr<QLockFile> lock;
    RunRecords records;
};

} // namespace quelmark
