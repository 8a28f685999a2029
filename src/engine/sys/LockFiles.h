#pragma once

#include "Result.h"

#include <QLockFile>

namespace quelmark {

// Takes lock, waiting up to waitMs for another process to let go. A lock file is stale when its
// process is gone (whatever its age: a run may take hours), and also when it names no process at
// all (an empty or damaged file, as a full disk or a crash while it was written leaves) and is
// older than a minute: such a file would otherwise refuse every later program for good. The file
// that guards a stale lock's removal ("<lock>.rmlock"), left by a program killed while it removed
// one, is taken away at once when no living program holds it. Fails locked when another program
// still holds the lock (or anything but a plain file stands in its place or its guard's: a
// folder, a link, a pipe, refused at once, without the wait and without reading it); otherwise
// with why the lock file could not be made.
Status TakeLockFile(QLockFile &lock, int waitMs);

}  // namespace quelmark
