// How far this computer's clock is from standard time, in words for the operator.
#pragma once

#include <QString>

namespace vododa {

// offsetMs: standard time minus this computer's time (positive: the clock is slow), rounded to
// whole seconds: "系统时间比标准时间慢 3 分 12 秒", "系统时间比标准时间快 45 秒",
// "系统时间比标准时间慢 1 小时 5 秒"; units that are 0 are left out. Less than half a second:
// "系统时间与标准时间一致".
QString clockOffsetText(qint64 offsetMs);

} // namespace vododa
