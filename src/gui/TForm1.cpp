#include "TForm1.h"

#include "BackupRun.h"
#include "LoginChoice.h"
#include "MakerSite.h"
#include "RunObserver.h"
#include "ThreadPool.h"
#include "WindowLog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <cstdlib>

// The window's resources live in a static library: they are registered by hand, once.
static void initWindowResources() { Q_INIT_RESOURCE(resources); }

namespace quelmark {

void ApplySkin(QApplication &app)
{
    // Must come before any ":/" path is opened, or the skin and icon are not found.
    initWindowResources();
    QFile skin(QStringLiteral(":/skin.qss"));
    // A skin that cannot be opened leaves the application's style as it is.
    if (skin.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(skin.readAll()));
    app.setWindowIcon(QIcon(QStringLiteral(":/quelmark.png")));
}

int RunWindow(QApplication &app, TForm1 &form)
{
    form.show();
    const int code = app.exec();
    // Threads of a run may still be working; they must not outlive the window they log to.
    if (RunningThreads() > 0)
        std::_Exit(code);
    // With no run threads counted, the caller can destroy the window and application in the usual
    // way.
    return code;
}

FormSettings DefaultFormSettings()
{
    FormSettings s;
    // applicationDirPath needs the application object, so main creates that before asking for
    // these settings.
    s.programFolder = QCoreApplication::applicationDirPath();
    s.backupRoot = DefaultBackupRoot(s.programFolder);
    s.homePage = MakerHomePage();
    s.feedbackPage = MakerFeedbackPage();
    s.openLink = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return s;
}

TForm1::TForm1(FormSettings formSettings, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , settings(std::move(formSettings))
{
    setObjectName(QStringLiteral("Form1"));
    // FormCanResize: the window keeps its size whatever the user drags.
    setFixedSize(455, 267);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, 455, 229);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setTabChangesFocus(true);
    Memo1->setPlainText(QStringLiteral("Memo1"));

    Label1 = new QLabel(QStringLiteral("用户名："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(1, 243, 48, 13);

    Edit1 = new QLineEdit(QStringLiteral("Edit1"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(53, 239, 75, 21);

    Button1 = new QPushButton(QStringLiteral("备份"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(132, 237, 57, 25);
    // Not the default button: Enter in the user name box starts nothing.
    Button1->setAutoDefault(false);
    Button1->setDefault(false);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);

    LinkLabel1 = new QLabel(this);
    LinkLabel1->setObjectName(QStringLiteral("LinkLabel1"));
    LinkLabel1->setGeometry(256, 245, 194, 17);
    LinkLabel1->setTextFormat(Qt::RichText);
    LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LinkLabel1->setFocusPolicy(Qt::StrongFocus);
    // Off, so that a click emits linkActivated and goes through settings.openLink instead of being
    // opened by the label.
    LinkLabel1->setOpenExternalLinks(false);
    connect(LinkLabel1, &QLabel::linkActivated, this, &TForm1::LinkLabel1LinkClick);

    // Tab order: Memo1, Button1, Edit1, LinkLabel1.
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, LinkLabel1);

    // Shared, because each run is handed it too and may hold it longer than the window lives.
    log = std::make_shared<WindowLog>(this);

    // Needs Memo1, Edit1 and LinkLabel1, so it runs after they are created.
    FormCreate();

    // Centres the window: on a free area of 1920 by 1040 at the origin, (959, 519) minus (227,
    // 133) puts its corner at (732, 386). Without a primary screen it is not moved.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// The cast holds because log is set only in the constructor, to a WindowLog.
TForm1::~TForm1()
{
    // Before anything of the window goes: a run that goes on sends it nothing more.
    static_cast<WindowLog *>(log.get())->WindowGone();
}

// Clearing the flags can bring a further state change here; neither flag is set by then, so it
// does not repeat.
void TForm1::changeEvent(QEvent *event)
{
    // FormCanResize: the window is never maximised or made full-screen, whatever asks for it;
    // the fixed size already refuses the border drags.
    if (event->type() == QEvent::WindowStateChange && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    QWidget::changeEvent(event);
}

void TForm1::FormCreate()
{
    appPath = settings.backupRoot;
    Memo1->clear();
    Edit1->clear();
    setWindowTitle(QStringLiteral("Quelmark V1.3 By Dorvin"));
    const QString home = settings.homePage.toHtmlEscaped();
    LinkLabel1->setText(QStringLiteral("我的博客：<a href=\"%1?key=Vostrel\" target=\"_blank\">%1</a>").arg(home));
    addLogLine(QStringLiteral(">凭博主的登录，私有文章也会备份。"));
    addLogLine(QStringLiteral(">含有中文的用户名，请以IE地址栏中的字符串作为准。"));
    addLogLine(QStringLiteral(">暂时不支持备份相册。"));
    addLogLine(
        QStringLiteral(">程序会自动从上一次备份的基础上备份新的文章，如果想全部重新备份，请删掉配置文件config.ini。"));
    addLogLine(QStringLiteral(">问题反馈：") + settings.feedbackPage);
    addLogLine(QStringLiteral("======================================"));
    const QString programFolder = settings.programFolder.isEmpty() ? appPath : settings.programFolder;
    if (QFileInfo(programFolder) != QFileInfo(appPath))
        addLogLine(QStringLiteral(">备份和配置文件保存在：") + appPath);
    if (!QFile::exists(programFolder + QStringLiteral("/idhttp.txt")))
        PingHomePage(settings.homePage, PingLimits());
}

// Appended as plain text, so markup in a line is shown, not interpreted.
void TForm1::addLogLine(const QString &line) { Memo1->appendPlainText(line); }

void TForm1::Button1Click()
{
    if (TrimUserName(Edit1->text()).isEmpty())
        return;
    Button1->setEnabled(false);
    const Result<QString> named = UserNameFromText(Edit1->text(), settings.service.baseAddress);
    if (!named) {
        addLogLine(named.error());
        Button1->setEnabled(true);
        return;
    }
    const QString &name = *named;
    if (name != TrimUserName(Edit1->text()))
        addLogLine(NameTakenLine(name));
    askedForLogin = false;
    backUp(name);
}

void TForm1::backUp(const QString &name)
{
    // The blog's remembered login is read before anything is made; a name that cannot be a
    // folder's has none, and PrepareRun says why.
    LoginSource source;
    ServiceLogin login;
    if (const Result<BackupLayout> layout = LayoutFor(appPath, name); layout)
        source = ReadLoginChoice(*layout);
    if (!source.isNone()) {
        const Result<LoginRead> read = settings.readLogin(source);
        if (!read) {
            addLogLine(QStringLiteral("备份失败：") + read.error() + QStringLiteral("。"));
            Button1->setEnabled(true);
            return;
        }
        for (const QString &warning : read->warnings)
            addLogLine(warning);
        login = read->login;
    }
    startRun(name, source, login);
}

bool TForm1::startRun(const QString &name, const LoginSource &source, const ServiceLogin &login)
{
    runName = name;
    runSource = source;
    ServiceSettings service = settings.service;
    service.login = login;
    // The run takes the user name and its stop address now; the box may change meanwhile.
    const Result<std::shared_ptr<RunContext>> run = PrepareRun(appPath, name, service, log, settings.stamp);
    if (!run) {
        addLogLine(run.error());
        Button1->setEnabled(true);
        return false;
    }
    if (const Status started = StartBackup(*run); !started) {
        addLogLine(QStringLiteral("备份失败：") + started.error() + QStringLiteral("。"));
        Button1->setEnabled(true);
        return false;
    }
    return true;
}

void TForm1::runEnded(const RunSummary &summary)
{
    addLogLine(FinalLogLine(summary));
    if (summary.turnedAway != TurnedAway::No && afterTurnedAway(summary.turnedAway))
        return;
    Button1->setEnabled(true);
}

bool TForm1::afterTurnedAway(TurnedAway how)
{
    if (how == TurnedAway::LoginRefused || !runSource.isNone()) {
        addLogLine(LogInAgainLine(runSource));
        return false;
    }
    if (askedForLogin)
        return false;
    askedForLogin = true;
    // Finding a browser's profile folder reads none of its cookies; only a yes does.
    const QList<BrowserProfile> profiles = settings.findBrowserProfiles();
    if (profiles.isEmpty()) {
        addLogLine(LogInInBrowserLine());
        return false;
    }
    const auto answer = QMessageBox::question(this, BrowserQuestionTitle(), BrowserQuestion(profiles));
    if (answer != QMessageBox::Yes) {
        addLogLine(LogInInBrowserLine());
        return false;
    }
    const std::optional<BrowserLogin> found = FirstBrowserLogin(profiles, settings.readLogin);
    if (!found) {
        addLogLine(LogInInBrowserLine(profiles));
        return false;
    }
    if (const Result<BackupLayout> layout = LayoutFor(appPath, runName); layout) {
        if (const Status kept = StoreLoginChoice(*layout, found->source); !kept)
            addLogLine(kept.error());
    }
    for (const QString &warning : found->read.warnings)
        addLogLine(warning);
    return startRun(runName, found->source, found->read.login);
}

void TForm1::LinkLabel1LinkClick(const QString &Link)
{
    // Calling an empty std::function would throw, so without an opener the click does nothing.
    if (settings.openLink)
        settings.openLink(QUrl(Link));
}

}  // namespace quelmark
