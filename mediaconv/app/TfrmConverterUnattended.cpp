// TfrmConverter: unattended batches. While jobs run the login manager's inhibitor keeps the
// machine awake; "完成后" says what happens when a batch has run to its end (nothing, the
// program closes, or after a countdown the machine suspends or powers off); the "线程数" box
// keeps its value in the program settings and is held to twice the logical processors.
#include "TfrmConverter.h"

#include "CountdownDialog.h"
#include "LoginManager.h"

#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace mc::app {

namespace {
const char* const kTasksCountKey = "TasksCount";
constexpr int kCountdownSeconds = 60;
} // namespace

void TfrmConverter::setUpUnattended() {
    CountDown = [this](const QString& text, int seconds) {
        CountdownDialog dialog(text, seconds, this);
        dialog.setWindowTitle(m_applicationTitle);
        return dialog.RunOut();
    };
    const QDBusConnection bus =
        m_components.LoginBusAddress.isEmpty()
            ? QDBusConnection::systemBus()
            : QDBusConnection::connectToBus(m_components.LoginBusAddress,
                                            QStringLiteral("mediaconv-login"));
    m_login = new LoginManager(bus, this);
    connect(m_login, &LoginManager::PowerActionAnswered, this, [this](const QString& error) {
        if (!error.isEmpty())
            ShowMessage(QMessageBox::Warning, m_applicationTitle,
                        tr("登录管理器拒绝了请求: %1").arg(error));
    });

    const QString kept = programSettings()->value(QLatin1String(kTasksCountKey)).toString();
    if (!kept.isEmpty())
        edtTasksCount->setText(kept);
    limitTasksCount();
    connect(edtTasksCount, &QLineEdit::editingFinished, this, [this]() {
        limitTasksCount();
        programSettings()->setValue(QLatin1String(kTasksCountKey), edtTasksCount->text());
    });
}

bool TfrmConverter::InhibitorHeld() const {
    return m_login && m_login->InhibitorHeld();
}

int TfrmConverter::limitTasksCount() {
    const int most = MostTasksAtOnce(QThread::idealThreadCount());
    int n = TasksAtOnceFromText(edtTasksCount->text());
    if (n > most) {
        n = most;
        edtTasksCount->setText(QString::number(n));
        statusBar()->showMessage(
            tr("线程数已降为 %1 (逻辑处理器数的两倍), 更多只占内存, 不会更快").arg(n));
    }
    return n;
}

void TfrmConverter::holdInhibitor() {
    if (m_login)
        m_login->HoldInhibitor(tr("正在转换文件"));
}

void TfrmConverter::releaseInhibitor() {
    if (m_login)
        m_login->ReleaseInhibitor();
}

bool TfrmConverter::afterBatchPending() const {
    return !m_stopAsked && cbbAfterBatch->currentIndex() > 0;
}

void TfrmConverter::afterBatch() {
    if (!afterBatchPending())
        return;
    switch (cbbAfterBatch->currentIndex()) {
    case 1: // 退出程序
        QTimer::singleShot(0, this, [this]() { close(); });
        break;
    case 2: // 休眠
        if (CountDown(tr("%1 秒后休眠"), kCountdownSeconds))
            m_login->RequestPowerAction(LoginManager::PowerAction::Suspend);
        break;
    case 3: // 关机
        if (CountDown(tr("%1 秒后关机"), kCountdownSeconds)) {
            saveJobListAtExit();
            m_login->RequestPowerAction(LoginManager::PowerAction::PowerOff);
        }
        break;
    default:
        break;
    }
}

} // namespace mc::app
