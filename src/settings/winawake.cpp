/*
 * Keeps Windows awake while bells are due and reports power broadcasts. A hold tries a power
 * request first and falls back to the thread execution state, and how_ records which one is in use
 * so clear undoes the right one. A native event filter on the application passes WM_POWERBROADCAST
 * to powerEvent. powerEvent turns a suspend into aboutToSleep (only while held) and a resume into
 * resumed. stateChanged is emitted only when the state text changes, and problem only when its
 * text differs from the last one emitted.
 */
#include "settings/winawake.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>

namespace vododa {

// The power broadcast, as it reaches the windows of the program's thread.
class WinAwake::Broadcasts final : public QAbstractNativeEventFilter {
public:
    explicit Broadcasts(WinAwake &owner)
        : owner_(owner)
    {
    }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG *m = static_cast<const MSG *>(message);
        if (m->message == WM_POWERBROADCAST)
            owner_.powerEvent(m->wParam);
        return false; // the window procedure answers as before
    }

private:
    WinAwake &owner_;
};

WinAwake::WinAwake(QObject *parent)
    : AwakeHolder(parent)
    , broadcasts_(std::make_unique<Broadcasts>(*this))
{
    // Without a QCoreApplication no filter is installed, so no broadcasts ever reach powerEvent.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(broadcasts_.get());
}

WinAwake::~WinAwake()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(broadcasts_.get());
    // Gives back any hold, so the system is not left held after this object is gone.
    clear();
}

void WinAwake::powerEvent(unsigned long long event)
{
    if (event == PBT_APMSUSPEND) {
        // Only while the locks are held are bells due: then it is said before the sleep.
        if (state_ == QLatin1String("held"))
            emit aboutToSleep();
    } else if (event == PBT_APMRESUMEAUTOMATIC) {
        emit resumed(); // sent on every wake, by hand or by the alarm
    }
}

void WinAwake::hold(const QString &why)
{
    // A second hold replaces the first: the old request is cleared and closed before a new one is
    // made.
    clear();
    std::wstring reason = why.toStdWString();
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = reason.data();
    HANDLE request = PowerCreateRequest(&context);
    if (request != INVALID_HANDLE_VALUE && request != nullptr) {
        if (PowerSetRequest(request, PowerRequestSystemRequired)) {
            request_ = request;
            how_ = QStringLiteral("request");
            setState(QStringLiteral("held"));
            return;
        }
        // A request that was created but not set is closed here, so its handle is not left open on
        // the fallback path.
        CloseHandle(request);
    }
    // ES_CONTINUOUS keeps the flag in force until it is reset, instead of only resetting the idle
    // timer once.
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0) {
        how_ = QStringLiteral("execution state");
        setState(QStringLiteral("held"));
        return;
    }
    const QString problem =
        QStringLiteral("系统拒绝了请求（错误 %1）").arg(quint32(GetLastError()));
    setState(QStringLiteral("unavailable: ") + problem);
    const QString text = QStringLiteral("无法阻止电脑睡眠：%1").arg(problem);
    // Repeated failed holds with the same error emit the problem once; a different error number
    // gives new text and emits it again.
    if (text != said_) {
        said_ = text;
        emit this->problem(text);
    }
}

void WinAwake::release()
{
    clear();
    setState(QStringLiteral("released"));
}

void WinAwake::clear()
{
    if (request_) {
        PowerClearRequest(static_cast<HANDLE>(request_), PowerRequestSystemRequired);
        CloseHandle(static_cast<HANDLE>(request_));
        request_ = nullptr;
    }
    if (how_ == QLatin1String("execution state"))
        SetThreadExecutionState(ES_CONTINUOUS);
    how_.clear();
}

void WinAwake::setState(const QString &state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state_);
}

} // namespace vododa
