#pragma once

#include "ArticleImages.h"
#include "CatalogueDraft.h"
#include "RunObserver.h"
#include "RunRecords.h"
#include "RunSettings.h"

#include <QLockFile>

#include <atomic>
#include <memory>

namespace quelmark {

// A run: its settings (read as run->layout, run->choices ...), fixed before it starts, and what
// its workers share while it goes on. Workers hold it by shared pointer, so it lives as long as
// the last of them.
struct RunContext : RunSettings {
    RunContext() : RunContext(RunSettings{}) {}
    explicit RunContext(RunSettings settings)
        : RunSettings(std::move(settings))
        , catalogueDraft(choices.catalogue ? std::make_shared<CatalogueDraft>() : nullptr)
    {
    }

    std::shared_ptr<RunObserver> observer;
    // Held for the length of the run: one run per user and backup folder at a time.
    std::unique_ptr<QLockFile> lock;
    RunRecords records;
    // The run's pictures, when they are backed up.
    ImageStore pictures;
    // The catalogue's data for the pages the workers save, made as they are saved, for the
    // refresh after the run; there is one only with the catalogue on (choices.catalogue).
    const std::shared_ptr<CatalogueDraft> catalogueDraft;
    // Articles whose pages the service showed only to the blog's logged-in author: not saved.
    std::atomic<int> articlesTurnedAway{0};
};

}  // namespace quelmark
