#pragma once

#include "BackupLayout.h"
#include "BlogChoices.h"
#include "ServiceHosts.h"
#include "ServiceSettings.h"
#include "StampClock.h"

#include <QString>

namespace quelmark {

// What a run is told before it starts and that nothing changes after: where the backup is, how
// far the run before got, the blog's choices, the service and its hosts, and the clock.
struct RunSettings {
    BackupLayout layout;
    QString lastURL;      // the stop address from config.ini, empty when it has none
    BlogChoices choices;  // from config.ini: pictures, catalogue, local links, e-book
    // The user's folder was made by this run: a run that saves nothing takes it away again.
    bool firstRun = false;
    ServiceSettings service;
    ServiceHosts hosts;  // the service's, for service.baseAddress
    StampClock stamp;
};

}  // namespace quelmark
