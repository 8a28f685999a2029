#pragma once

#include "BackupLayout.h"
#include "Result.h"

#include <QString>

namespace quelmark {

// Whether a run can write in folder as far as the folder itself goes, or why not, in the
// system's words ("Permission denied", "Read-only file system", "Not a directory").
Status FolderWritable(const QString &folder);

// The line a run that cannot take its lock in the user's folder logs: where it cannot write and
// the system's reason, in words a user knows (no word of the lock).
QString CannotBackUpLine(const BackupLayout &layout, const QString &fallbackReason);

// Takes away what a first run made, when it saved nothing: the index page with its one empty
// block, and the folders, each only when empty. Called while the run holds its lock; the user's
// folder itself goes after the lock does (RemoveUserFolderIfEmpty).
void RemoveEmptyFirstRun(const BackupLayout &layout);

// Removes the user's folder when nothing is left in it.
void RemoveUserFolderIfEmpty(const BackupLayout &layout);

}  // namespace quelmark
