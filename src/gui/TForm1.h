#pragma once

#include "RunObserver.h"
#include "ServiceSettings.h"
#include "StampClock.h"
#include "WindowLogin.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>

namespace quelmark {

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
    // How the author's login is read, and how the browsers it may come from are found; the
    // tests put their own, so that no real browser is read.
    LoginReader readLogin = ReadLogin;
    std::function<QList<BrowserProfile>()> findBrowserProfiles = FindBrowserProfiles;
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
    void runEnded(const RunSummary &summary);
    // Starts a run of the blog with the login its remembered source gives.
    void backUp(const QString &name);
    // Starts a run of the blog with login, read from source. False when it could not start (the
    // log says why, and the button is given back).
    bool startRun(const QString &name, const LoginSource &source, const ServiceLogin &login);
    // After a run the service turned away: asks for the login or says what to do. True when a
    // run started again.
    bool afterTurnedAway(TurnedAway how);

    FormSettings settings;
    QString appPath;  // where backups and config.ini are kept
    std::shared_ptr<RunObserver> log;
    // The run under way, or the last: its blog, where its login came from, and whether this
    // click has asked for a login already (it asks once).
    QString runName;
    LoginSource runSource;
    bool askedForLogin = false;

    friend class WindowLog;
};

}  // namespace quelmark
