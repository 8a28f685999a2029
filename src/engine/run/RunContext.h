#pragma once

#include "ArticleImages.h"
#include "BackupLayout.h"
#include "BlogChoices.h"
#include "CatalogueDraft.h"
#include "IndexPage.h"
#include "RunObserver.h"
#include "RunRecords.h"
#include "ServiceHosts.h"
#include "ServiceSettings.h"
#include "StampClock.h"
#include "blogLink.h"

#include <QDateTime>
#include <QLocale>
#include <QLockFile>

#include <atomic>
#include <functional>
#include <memory>

namespace quelmark {

// Everything a run and its workers read, set before the run starts and not changed after, and
// the run's records. Workers hold it by shared pointer, so it lives as long as the last of them.
struct RunContext {
    BackupLayout layout;
    QString lastURL;      // the stop address from config.ini, empty when it has none
    BlogChoices choices;  // from config.ini: pictures, catalogue, local links, e-book
    // The user's folder was made by this run: a run that saves nothing takes it away again.
    bool firstRun = false;
    ServiceSettings service;
    ServiceHosts hosts;  // the service's, for service.baseAddress
    std::shared_ptr<RunObserver> observer;
    StampClock stamp;
    // Held for the length of the run: one run per user and backup folder at a time.
    std::unique_ptr<QLockFile> lock;
    RunRecords records;
    // The run's pictures, when they are backed up.
    ImageStore pictures;
    // The catalogue's data for the pages the workers save, made as they are saved (with the
    // catalogue on), for the refresh after the run.
    const std::shared_ptr<CatalogueDraft> catalogueDraft = std::make_shared<CatalogueDraft>();
    // Articles whose pages the service showed only to the blog's logged-in author: not saved.
    std::atomic<int> articlesTurnedAway{0};
};

}  // namespace quelmark
