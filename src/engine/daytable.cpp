/*
 * Builds the drawn grid of today's bells and the text of each bell state. setRows keeps at least
 * the header row, and clear refills row 0 with the header texts.
 */
#include "engine/daytable.h"

namespace vododa {

void TodayGrid::clear(int rowCount)
{
    cells.clear();
    rows = 0;
    // cells and rows are emptied first so setRows appends only fresh cells, and no text or colour
    // from the last day survives.
    setRows(rowCount);
    const QStringList h = headers();
    for (int c = 0; c < columns; ++c)
        cells[0][c].text = h.at(c);
    topRow = 1;
}

void TodayGrid::setRows(int rowCount)
{
    // A count below 1 becomes 1, so row 0 always exists and clear can write cells[0] without a
    // check.
    if (rowCount < 1)
        rowCount = 1;
    while (cells.size() < rowCount)
        cells.append(std::array<Cell, columns>{});
    while (cells.size() > rowCount)
        cells.removeLast();
    rows = rowCount;
}

QStringList TodayGrid::headers()
{
    // The grid's format text: "^序号|^状态|^ 播放时间 |^         播放音乐        |^ 结束时间 |^音量 |   "
    return {QStringLiteral("序号"), QStringLiteral("状态"), QStringLiteral("播放时间"),
            QStringLiteral("播放音乐"), QStringLiteral("结束时间"), QStringLiteral("音量"),
            QString()};
}

QList<int> TodayGrid::widths()
{
    // Widths in pixels following the blanks of the format text.
    return {40, 44, 72, 168, 72, 44, 20};
}

QString stateText(int state)
{
    switch (state) {
    case Played:
        return QStringLiteral("已播");
    case Disabled:
        return QStringLiteral("禁播");
    case Passed:
        return QStringLiteral("已过");
    case Missed:
        return QStringLiteral("未播");
    // Waiting, and any value outside the enum, both read as waiting.
    default:
        return QStringLiteral("待播");
    }
}

} // namespace vododa
