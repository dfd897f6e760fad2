// Keeping Windows awake: a power request (PowerCreateRequest with the reason, shown by
// `powercfg /requests`, then PowerSetRequest(PowerRequestSystemRequired)), cleared when given
// back; SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) where that fails. The
// power broadcast to the program's windows says when the computer is about to sleep anyway
// (by hand, the lid) and when it woke: the program's own window procedure handles the first
// before the system goes on.
#pragma once

#include "core/awakeholder.h"

#include <memory>

namespace vododa {

class WinAwake final : public AwakeHolder {
    Q_OBJECT
public:
    explicit WinAwake(QObject *parent = nullptr);
    ~WinAwake() override;

    void hold(const QString &why) override;
    void release() override;
    QString state() const override { return state_; }

    // How the system is held now: "request", "execution state" or empty (for tests).
    const QString &how() const { return how_; }

    // A power broadcast (WM_POWERBROADCAST's event) reached one of the program's windows.
    void powerEvent(unsigned long long event);

private:
    class Broadcasts;
    void clear();
    void setState(const QString &state);

    void *request_ = nullptr; // the power request's handle
    QString how_;
    QString said_;
    QString state_ = QStringLiteral("released");
    std::unique_ptr<Broadcasts> broadcasts_;
};

} // namespace vododa
