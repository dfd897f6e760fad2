// Keeping Windows awake: a power request (PowerCreateRequest with the reason, shown by
// `powercfg /requests`, then PowerSetRequest(PowerRequestSystemRequired)), cleared when given
// back; SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) where that fails.
#pragma once

#include "core/awakeholder.h"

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

private:
    void clear();
    void setState(const QString &state);

    void *request_ = nullptr; // the power request's handle
    QString how_;
    QString said_;
    QString state_ = QStringLiteral("released");
};

} // namespace vododa
