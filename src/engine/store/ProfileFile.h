#pragma once

#include "Result.h"

#include <QString>

namespace quelmark {

// A private-profile (INI) file read and written one value at a time, as the desktop's profile
// functions do: section and key names match without regard to case, and a write changes only
// the one value (or adds the key at the end of its section, or the section at the end of the
// file), leaving every other line exactly as it was. No copy of the file is kept between calls.
//
// Departures from those functions, kept on purpose: the file is UTF-8, so any user name
// survives; a write replaces the file through a temporary file, so a crash never leaves it
// damaged or empty; a name or value holding a line break is refused, since it would change the
// file's structure; a value read back is not cut at 2047 characters; a write holds a lock file
// (<path>.lock) across processes from its read to its replacement, so that two programs writing
// at the same moment both keep their value.

// The value of key in section, or fallback when the file, the section or the key is missing, or
// when the file is no plain file (a link, a folder, a pipe: never read, and never written).
QString ReadProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &fallback = {});

// Sets key in section to value, creating the file, the section or the key where missing. A
// refused write fails with "Unable to write to <path>" and leaves the file as it was.
Status WriteProfileString(const QString &path, const QString &section, const QString &key, const QString &value);

// Takes key out of section, as the desktop's function does when given no value: its line goes,
// every other line stays exactly as it was. A missing file, section or key is left as it is.
// A refused write fails as WriteProfileString does.
Status RemoveProfileKey(const QString &path, const QString &section, const QString &key);

}  // namespace quelmark
