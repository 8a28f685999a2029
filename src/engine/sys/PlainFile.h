#pragma once

#include <QFile>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace quelmark {

// The files of a backup are read, replaced and removed only as plain files in their own right:
// never through a symbolic link in the file's own place (a backup unpacked from someone else's
// archive may hold one that points anywhere on the machine), and never a named pipe or a device,
// whose open or first read would hold the program for good. The folders on the way are followed:
// a folder that is a link is the user's own layout (the pictures on another disk, say).

// The words for what stands where a plain file should: in brackets after what could not be done
// (a folder has the system's own, "Is a directory").
inline const QString symbolicLinkReason = QStringLiteral("它是符号链接");
inline const QString notPlainReason = QStringLiteral("它不是普通文件");

// Why what stands at path is no plain file (a link, a folder, a pipe), or nullopt when it is one
// or nothing is there. Looks at the name itself, never where a link leads.
std::optional<QString> NotPlainFile(const QString &path);

// Opens path with flags (O_RDONLY, O_RDWR | O_CREAT, O_WRONLY | O_APPEND | O_CREAT ...) without
// following a link in its last part and without waiting on a pipe, and keeps it only when it is
// a plain file. The descriptor (without O_NONBLOCK once it is known to be a file), or -1 with
// errno set and why in the log's words: symbolicLinkReason, notPlainReason or the system's own.
int OpenPlainFile(const QString &path, int flags, mode_t mode = 0644, QString *why = nullptr);

// A QFile that opens only a plain file, as OpenPlainFile does: where a link, a folder or a pipe
// stands, open() fails and errorString() says why. Every other call is QFile's, but for remove()
// and rename() of a file it opened (the file is known by its descriptor then): use QFile::remove(path).
class PlainFile : public QFile {
public:
    using QFile::QFile;
    bool open(OpenMode mode) override;
    using QFile::open;
    // Whether the last open() failed because nothing was at the path.
    bool missing() const { return nothingThere; }

private:
    bool nothingThere = false;
};

// The whole plain file at path, or nullopt when it cannot be read as one (why says why, and
// *missing whether nothing was there).
std::optional<QByteArray> ReadPlainFile(const QString &path, QString *why = nullptr, bool *missing = nullptr);

}  // namespace quelmark
