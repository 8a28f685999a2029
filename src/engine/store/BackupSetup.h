#pragma once

#include "BackupLayout.h"
#include "Result.h"

#include <QString>

#include <optional>

namespace quelmark {

// A user's backup made ready: its folders, and the stop address config.ini keeps for it.

// Creates the user's folder, then the article folder, where missing; fails with the first that
// could not be made.
Status PrepareFolders(const BackupLayout &layout);

// The stop address of the user, from config.ini; none when the blog has none (it was never
// backed up, or config.ini is gone), which is no failure: the run then walks the whole list.
std::optional<QString> ReadStopAddress(const BackupLayout &layout);

// Stores address as the user's stop address.
Status StoreStopAddress(const BackupLayout &layout, const QString &address);

// Creates the picture folder where missing.
Status PrepareImageFolder(const BackupLayout &layout);

}  // namespace quelmark
