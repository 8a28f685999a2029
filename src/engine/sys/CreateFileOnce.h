#pragma once

#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace quelmark {

enum class CreateOutcome {
    Created,
    AlreadyThere,  // a file of that name existed; it was not touched
};

// Creates the file at path with exactly bytes, unless a file of that name exists. The file gets
// its name only once all of its bytes are on disk, so that no crash, full disk or concurrent
// writer ever leaves a named but partial file, and an existing file is never replaced. Fails
// with what could not be done and the system's words in brackets ("无法写入文件（File too large）"),
// and where a link or anything but a plain file has the name ("无法新建文件 <path>（它是符号链接）").
Result<CreateOutcome> CreateFileOnce(const QString &path, const QByteArray &bytes);
// The same, for bytes given as pieces written one after the other.
Result<CreateOutcome> CreateFileOnce(const QString &path, const QList<QByteArrayView> &pieces);

}  // namespace quelmark
