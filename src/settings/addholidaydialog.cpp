/*
 * Builds the add-holiday dialog: a name field of at most 8 characters, a month box and a day box
 * for the start and for the end, and OK and cancel buttons in a grid. Changing a month box refills
 * its day box to that month's length. OK hands the five values to the HolidayBook, which checks
 * and stores them. Only on success does the dialog emit added and close; otherwise it shows the
 * book's message and stays open.
 */
#include "settings/addholidaydialog.h"

#include "core/dialogs.h"
#include "core/holidays.h"
#include "core/screenfit.h"
#include "settings/holidaybook.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vododa {

namespace {

// Item i holds the text i+1, so currentText().toInt() gives the chosen number directly.
QComboBox *numberBox(const char *objectName, int last, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(objectName));
    box->setEditable(false);
    for (int i = 1; i <= last; ++i)
        box->addItem(QString::number(i));
    return box;
}

} // namespace

AddHolidayDialog::AddHolidayDialog(HolidayBook &book, QWidget *parent)
    : QDialog(parent)
    , book_(book)
{
    setObjectName(QStringLiteral("addholiday"));
    keeponscreen(this); // opens wholly on its screen
    setWindowTitle(QStringLiteral("增加节假日"));
    // CustomizeWindowHint leaves only the title and the close button that are named here.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("text1"));
    name_->setMaxLength(8);
    startMonth_ = numberBox("Combo1", 12, this);
    startDay_ = numberBox("Combo2", 31, this);
    endMonth_ = numberBox("Combo3", 12, this);
    endDay_ = numberBox("Combo4", 31, this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("节假日名称："), this), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("开始日期："), this), 1, 0);
    grid->addWidget(startMonth_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("月"), this), 1, 2);
    grid->addWidget(startDay_, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("日"), this), 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("结束日期："), this), 2, 0);
    grid->addWidget(endMonth_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("月"), this), 2, 2);
    grid->addWidget(endDay_, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("日"), this), 2, 4);
    auto *ok = new QPushButton(QStringLiteral("确 定"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    auto *cancel = new QPushButton(QStringLiteral("取 消"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    // With auto-default off, focus on either button does not make it the default button.
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    grid->addWidget(ok, 3, 1, 1, 2);
    grid->addWidget(cancel, 3, 3, 1, 2);

    connect(startMonth_, &QComboBox::currentIndexChanged, this,
            [this] { fillDays(startMonth_, startDay_); });
    connect(endMonth_, &QComboBox::currentIndexChanged, this,
            [this] { fillDays(endMonth_, endDay_); });
    connect(ok, &QPushButton::clicked, this, &AddHolidayDialog::store);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The boxes already stand at index 0 after their first item is added, so this emits no change.
    // The day lists are therefore fitted to the start month explicitly below.
    for (QComboBox *b : {startMonth_, startDay_, endMonth_, endDay_})
        b->setCurrentIndex(0);
    fillDays(startMonth_, startDay_);
    fillDays(endMonth_, endDay_);
}

void AddHolidayDialog::fillDays(QComboBox *monthBox, QComboBox *dayBox)
{
    // The index is read before clear() resets it to -1. keptDayIndex then picks the new index from
    // the old one and the new count, e.g. when the day box had 31 chosen (index 30) and the new
    // month has fewer days.
    const int remembered = dayBox->currentIndex();
    const int count = holidayDaysInMonth(monthBox->currentText().toInt());
    dayBox->clear();
    for (int i = 1; i <= count; ++i)
        dayBox->addItem(QString::number(i));
    dayBox->setCurrentIndex(keptDayIndex(remembered, count));
}

void AddHolidayDialog::store()
{
    // The book checks the values; an empty message means the holiday was stored and r.row holds
    // its stored date texts.
    const HolidayBook::Added r = book_.add(
        name_->text(), startMonth_->currentText().toInt(), startDay_->currentText().toInt(),
        endMonth_->currentText().toInt(), endDay_->currentText().toInt());
    if (!r.message.isEmpty()) {
        Dialogs::warning(this, r.message);
        return;
    }
    // The name is emitted as typed, while the dates are the texts the book stored.
    emit added(name_->text(), r.row.startdate, r.row.enddate);
    accept();
}

} // namespace vododa
