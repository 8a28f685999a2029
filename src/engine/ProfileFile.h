#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace quelmark {

// A private-profile (INI) file read and written one value at a time, as the desktop's profile
// functions do: section and key names match without regard to case, and a write changes only
// the one value (or adds the key at the end of its section, or the section at the end of the
// file), leaving every other line exactly as it was. No copy of the file is kept between calls.
//
// Departures from those functions, kept on purpose: the file is UTF-8, so any user name
// survives; a write replaces the file through a temporary file, so a crash never leaves it
// damaged or empty; a name or value holding a line break is refused, since it would change the
// file's structure; a value read back is not cut at 2047 characters.

// The error every refused write raises: "Unable to write to <path>".
class ProfileWriteError : public std::runtime_error {
public:
    explicit ProfileWriteError(const QString &path);
};

// The value of key in section, or fallback when the file, the section or the key is missing.
QString ReadProfileString(const QString &path, const QString &section, const QString &key,
                          const QString &fallback = {});

// Sets key in section to value, creating the file, the section or the key where missing.
// Throws ProfileWriteError when the value cannot be written.
void WriteProfileString(const QString &path, const QString &section, const QString &key,
                        const QString &value);

} // namespace quelmark
