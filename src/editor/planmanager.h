// The plan manager (计划编辑器): the plans of the store on the left, the bell points of the
// selected plan in a grid on the right; making, renaming, deleting and activating plans;
// adding, editing, deleting and playing bell points; plan files.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace vododa {

class LoudnessBook;

class AppSettings;
class BellEngine;
class FileChooser;
class MediaPlayer;
class PointEditor;
class Store;

// What the windows of plan editing need from the rest of the program.
struct EditorServices {
    AppSettings &settings;
    Store &store;
    BellEngine &engine;
    FileChooser &chooser;          // the shared file chooser
    MediaPlayer *player = nullptr; // the preview's stop; may be null
    // Plays a target now (preview): target, stop time, day-table row, volume. May be empty.
    std::function<void(const QString &, const QString &, int, int)> ringbell;
    // The measured loudness of bell files (shown beside a target, outliers marked); may be null.
    LoudnessBook *loudness = nullptr;
};

class PlanManager : public QWidget {
    Q_OBJECT
public:
    explicit PlanManager(EditorServices services, QWidget *parent = nullptr);
    ~PlanManager() override;

    // Refills the plan list and selects a plan (0: the active one), then shows its points.
    void viewlist(int position);
    // Fills the grid: "R|T" makes row R current and shows row T first (rows counted from 1).
    void viewjihua(const QString &lineshu3);
    // Commits a new plan's name when the name edit did not end by itself.
    void newte1(int cont, const QString &newstring);

    // The actions, as the links and menus run them.
    void newPlan();
    void renamePlan();
    void deletePlan();
    void activatePlan();
    void addPoint();
    void editPoint();
    void deletePoints();
    void playNow();
    void exportPlan();
    void importPlan();

    // State the bell point editor reads and writes.
    QString selectedPlan() const;
    QTableWidget *grid() const { return grid_; }
    QTreeWidget *list() const { return list_; }
    int xinorren() const { return xinorren_; }
    PointEditor *pointEditor() const { return editor_; }
    QMenu *listMenu() const { return listmenu_; }
    QMenu *gridMenu() const { return jihuamenu_; }
    bool nameEditOpen() const { return nameEditOpen_; }

    // Fills the grid's menu (enabled items, the target description) as it opens.
    void prepareGridMenu();
    void prepareListMenu();
    // Shown text of a point's target: a quick bell's name, or the stored target.
    QString shownTarget(const QString &stored) const;
    // The stored target of a grid row (0-based), exactly as the store holds it.
    QString storedTarget(int row) const;

    static constexpr int maxPlans = 25;
    static constexpr int shownPlans = 26;

signals:
    // Quick-bell names are taken from the control panel's buttons: it must exist.
    void controlPanelNeeded();
    // The active plan got a new name: the main window's plan label shows this text.
    void planLabelChanged(const QString &text);
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void layoutChildren();
    // Marks the grid's bells much louder (red) or quieter (blue) than the plan's median
    // loudness, the difference in their tip.
    void markLoudness();
    void beginNameEdit();
    void nameEditEnded(bool committed);
    void listCommit(const QString &text);
    void itemClicked(QTreeWidgetItem *item);
    void afterEditorClosed(int mode, bool saved);
    QString curplan();
    void reloadToday();
    int itemCount() const;
    bool editorShown() const; // the in-place name editor is open
    int selectedPosition() const;
    int gridCurrentRow() const; // 1-based, 0 when none
    int gridTopRow() const;
    QString cell(int row, int column) const; // row 1-based

    EditorServices s_;
    QTreeWidget *list_ = nullptr;  // ListView1
    QTableWidget *grid_ = nullptr; // MSFlexGrid1
    QWidget *strip_ = nullptr;
    QLabel *heading_ = nullptr;
    QList<QLabel *> listLinks_;
    QList<QLabel *> pointLinks_;
    QMenu *listmenu_ = nullptr;
    QMenu *jihuamenu_ = nullptr;
    QMenu *musicInfo_ = nullptr;
    QAction *wenjian_ = nullptr;
    QAction *deletePlanAction_ = nullptr, *renamePlanAction_ = nullptr;
    QAction *addPointAction_ = nullptr, *editPointAction_ = nullptr, *deletePointsAction_ = nullptr,
            *playNowAction_ = nullptr;
    PointEditor *editor_ = nullptr;

    QString editMode_; // "new" or "ren"
    QString oldName_;
    bool nameEditOpen_ = false;
    int activePosition_ = 1;
    int lastClicked_ = 0;
    bool menuClickPending_ = false;
    int xinorren_ = 0;
    int listWidth_ = 160;
    int otherColumnsWidth_ = 0;
    QString exportFolder_;
};

} // namespace vododa
