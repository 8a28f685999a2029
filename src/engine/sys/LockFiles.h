#pragma once

#include <QLockFile>

namespace quelmark {

// Takes lock, waiting up to waitMs for another process to let go. A lock file is stale when its
// process is gone (whatever its age: a run may take hours), and also when it names no process at
// all (an empty or damaged file, as a full disk or a crash while it was written leaves) and is
// older than a minute: such a file would otherwise refuse every later program for good. A
// folder in the lock's place refuses at once, without the wait.
bool TakeLockFile(QLockFile &lock, int waitMs);

}  // namespace quelmark
