// The bell point editor (inpu): adds bell points to the plan selected in the plan manager,
// or changes the point in its grid's current row. Modal over the plan manager.
#pragma once

#include "editor/planmanager.h"
#include "editor/pointsaver.h"

#include <QWidget>
#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace vododa {

class PointEditor : public QWidget {
    Q_OBJECT
public:
    // mode: 1 add points, 2 edit the plan manager's current row.
    PointEditor(EditorServices services, PlanManager &view, int mode);
    ~PointEditor() override;

    int getvol() const;
    void enan(bool en);
    // The save button ("添 入" / "确 定").
    void save();
    // What the controls hold, as a save reads them.
    PointFields fields() const;

    int addedcount() const { return addedcount_; }
    int savedvol() const { return savedvol_; }
    bool needreload() const { return needreload_; }

signals:
    // saved: a point was added or the edited point rewritten while the dialog was open.
    void closed(bool saved);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void openAdd();
    void openEdit();
    void targetPicked();
    void spin(QScrollBar *bar, int value);
    void stopBoxToggled(bool ticked);
    void setCheck8(bool ticked);
    void preview();
    void stopPreview();
    // The measured loudness of the target's file, under the target.
    void showLoudness();

    EditorServices s_;
    PlanManager &view_;
    int mode_;

    QLineEdit *t_[5] = {}; // t1..t5 (t4, t5 separators)
    QLineEdit *T_[5] = {}; // T6..T10 (T9, T10 separators)
    QScrollBar *vs1_ = nullptr, *vs2_ = nullptr, *vscroll1_ = nullptr;
    QCheckBox *check8_ = nullptr;
    QComboBox *combb1_ = nullptr;
    QPushButton *command1_ = nullptr, *command2_ = nullptr, *command3_ = nullptr,
                *command4_ = nullptr;
    QRadioButton *option_[4] = {};
    QButtonGroup *options_ = nullptr;
    QLineEdit *text1_ = nullptr;
    std::array<QCheckBox *, 7> check1_{};
    std::array<QCheckBox *, 8> check17_{};
    QCheckBox *check10_ = nullptr;
    QFrame *frame2_ = nullptr;
    QLabel *label6_ = nullptr;
    QLabel *loudLabel_ = nullptr;

    QString lasttarget_;
    bool needreload_ = true;
    int timepart_ = 2;
    int stoppart_ = 2;
    int savedvol_ = 100;
    int addedcount_ = 0;
    bool allclick_ = false;
    bool saved_ = false;
    QString oldplaytime_, oldstoptime_;
    bool syncingVolume_ = false;
    bool spinning_ = false;
};

} // namespace vododa
