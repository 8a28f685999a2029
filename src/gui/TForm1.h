#pragma once

#include "ServiceSettings.h"
#include "StampClock.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace quelmark {

class RunObserver;
class TForm1;

// What the window is given: where backups go, the maker's pages, the service, and how a link is
// opened. The program passes the defaults; the tests pass their own.
struct FormSettings {
    QString backupRoot;     // the folder of backups and config.ini, without a trailing separator
    QString programFolder;  // where "idhttp.txt" is looked for; empty: backupRoot
    QString homePage;
    QString feedbackPage;
    ServiceSettings service;
    std::function<void(const QUrl &)> openLink;  // the desktop's "open"
    StampClock stamp;                            // the index page's time stamp (the tests fix it)
};

// The program's own settings: the backup folder (beside the program file, or the user's data
// folder for an installed copy), the maker's pages, the service, the desktop's "open".
FormSettings DefaultFormSettings();

// Makes the skin kept in the program's resources the application's style.
void ApplySkin(QApplication &app);

// Shows the window and runs the message loop until it is closed. Closing it ends any run under
// way with the process, promptly: every page and index write has already reached its file, and
// config.ini is only ever replaced whole.
int RunWindow(QApplication &app, TForm1 &form);

// The one window: the log, the user name box, the Backup button and the link to the maker.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(FormSettings settings, QWidget *parent = nullptr);
    ~TForm1() override;

    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *LinkLabel1 = nullptr;

    // Adds one line at the end of the log. Window thread only.
    void addLogLine(const QString &line);

protected:
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void Button1Click();
    void LinkLabel1LinkClick(const QString &Link);
    void runEnded(const QString &finalLine);

    FormSettings settings;
    QString appPath;  // where backups and config.ini are kept
    std::shared_ptr<RunObserver> log;

    friend class WindowLog;
};

}  // namespace quelmark
