#pragma once

#include "Result.h"

#include <QString>

namespace quelmark {

// Where one user's backup lives under the backup root (the program's folder for a copy run from
// where it was built or unpacked, the user's data folder for an installed one):
//   root/<name>/                the user's folder
//   root/<name>/html/           the article pages
//   root/<name>/images/         the pictures of the article pages, when the blog's pictures
//                               are backed up (one file per picture, named by its address)
//   root/<name>/<name>.html     the index page, appended to by every run
//   root/<name>/.quelmark.lock  held by the run under way, so that two never overlap
//   root/<name>/.quelmark-saved the articles the run under way has saved but not yet listed
//   root/config.ini             the stop address of every user, and whether its pictures
//                               are backed up
// Every path of a backup is made here.
// <name> is the user name in a form safe for paths: "/" and "\" become "_", so that a blog
// whose address is "u/<number>" backs up into "u_<number>". The user name itself, as typed,
// is what goes into the service's addresses, the index page and config.ini.
struct BackupLayout {
    QString root;      // no trailing separator
    QString userName;  // as typed, trimmed
    QString folderName;

    // The article folder's name in the user's folder, as the index page's links name it.
    inline static const QString articleFolderName = QStringLiteral("html");
    // The picture folder's name in the user's folder.
    inline static const QString imageFolderName = QStringLiteral("images");
    // The ending of every page's file name.
    inline static const QString pageSuffix = QStringLiteral(".html");

    QString userFolder() const { return root + QLatin1Char('/') + folderName; }
    QString articleFolder() const { return userFolder() + QLatin1Char('/') + articleFolderName; }
    QString imageFolder() const { return userFolder() + QLatin1Char('/') + imageFolderName; }
    // How an article page links a picture file of the picture folder.
    static QString imageLinkPrefix() { return QStringLiteral("../") + imageFolderName + QLatin1Char('/'); }
    QString indexPage() const { return userFolder() + QLatin1Char('/') + folderName + pageSuffix; }
    QString lockFile() const { return userFolder() + QStringLiteral("/.quelmark.lock"); }
    // The articles the run under way has saved and not yet listed (see RunRecordsFile).
    QString runRecordsFile() const { return userFolder() + QStringLiteral("/.quelmark-saved"); }
    QString stateFile() const { return root + QStringLiteral("/config.ini"); }
};

// The layout for a user name, or the reason why the name cannot be used in a path.
Result<BackupLayout> LayoutFor(const QString &root, const QString &userName);

// The folder that holds the backups and config.ini: the program's own folder for a copy run from
// where it was unpacked or copied to; the user's data folder (XDG data home) for an installed
// program, whose folder is not the user's to write, and for one run from a build folder, whose
// backups "rm -rf build" would delete.
QString DefaultBackupRoot(const QString &programFolder);

// The user name box's text with every character of code U+0020 or below removed from both ends;
// other white space (such as U+3000) stays.
QString TrimUserName(const QString &text);

// The user name in what was typed or pasted into the name box (or given on the command line):
// a name as it stands ("taqing", "u/1234567890"), or a blog's address on the service's own host
// (blog.sina.com.cn, or the host of baseAddress), with or without "http://" or "https://", a
// trailing "/", "?..." or "#...". Fails, with a line for the log, on a blank text, an address on
// another host, and a name with a space or a character no blog address holds.
Result<QString> UserNameFromText(const QString &text, const QString &baseAddress);

// The log line that says which name a pasted address gave.
inline QString NameTakenLine(const QString &userName) { return QStringLiteral("按用户名 %1 备份。").arg(userName); }

}  // namespace quelmark
