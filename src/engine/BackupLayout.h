#pragma once

#include <QString>

#include <optional>

namespace quelmark {

// Where one user's backup lives under the backup root (the program's folder):
//   root/<name>/                the user's folder
//   root/<name>/html/           the article pages
//   root/<name>/<name>.html     the index page, appended to by every run
//   root/config.ini             the stop address of every user
// <name> is the user name in a form safe for paths: "/" and "\" become "_", so that a blog
// whose address is "u/<number>" backs up into "u_<number>". The user name itself, as typed,
// is what goes into the service's addresses, the index page and config.ini.
struct BackupLayout {
    QString root;      // no trailing separator
    QString userName;  // as typed, trimmed
    QString folderName;

    QString userFolder() const { return root + QLatin1Char('/') + folderName; }
    QString articleFolder() const { return userFolder() + QStringLiteral("/html"); }
    QString indexPage() const { return userFolder() + QLatin1Char('/') + folderName + QStringLiteral(".html"); }
    QString stateFile() const { return root + QStringLiteral("/config.ini"); }
};

// The layout for a user name, or the reason why the name cannot be used in a path.
struct LayoutOrError {
    std::optional<BackupLayout> layout;
    QString error;
};
LayoutOrError LayoutFor(const QString &root, const QString &userName);

// The user name box's text with every character of code U+0020 or below removed from both ends;
// other white space (such as U+3000) stays.
QString TrimUserName(const QString &text);

// Creates the user's folder, then the article folder, where missing. Results are not reported:
// a folder that could not be made shows when the run opens its index page.
void PrepareFolders(const BackupLayout &layout);

// The stop address of the user, from config.ini; empty when there is none.
QString ReadStopAddress(const BackupLayout &layout);

// Stores address as the user's stop address. Throws ProfileWriteError when refused.
void StoreStopAddress(const BackupLayout &layout, const QString &address);

} // namespace quelmark
