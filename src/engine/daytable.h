// Today's bells: the entries of the active plan for the day, their states and the cursor on
// the next bell to ring.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <array>

namespace vododa {

// Missed: its second went by while the computer slept or the clock was stepped over it; it
// never rang.
enum BellState { Waiting = 0, Played = 1, Disabled = 2, Passed = 3, Missed = 4 };

struct DayEntry {
    QString playtime; // time text
    QString target;
    QString stoptime; // empty when none
    int volume = 0;
    QString zones;    // zone mask, empty when none
    int state = Waiting;
};

struct NextBell {
    int position = 0; // 1..count; count + 1 when every bell has passed
    QString target;
    QString playtime; // empty: no next bell today
    QString stoptime;
    int volume = 0;
    QString zones;
};

// The today grid as drawn: row 0 is the header, data rows are 1..count.
struct TodayGrid {
    static constexpr int columns = 7;
    struct Cell {
        QString text;
        QColor color = Qt::black;
    };
    int rows = 1;
    QList<std::array<Cell, columns>> cells; // cells[row][column], rows entries
    int topRow = 1;                         // first visible data row

    void clear(int rowCount);
    void setRows(int rowCount);
    static QStringList headers();
    static QList<int> widths();
};

// The most bells a day can hold.
constexpr int maxDayEntries = 88;

QString stateText(int state);

} // namespace vododa
