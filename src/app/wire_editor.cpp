// The plan-editing windows: made on demand, wired to the engine and to the other families
// through Application.
#include "app/application.h"

#include "core/filechooser.h"
#include "core/settings.h"
#include "editor/planmanager.h"
#include "engine/bellengine.h"
#include "playback/bellringer.h"
#include "shell/mainwindow.h"
#include "shell/tray.h"

#include <QLabel>
#include <QPointer>

namespace vododa {

namespace {

// What the plan-editing family keeps for the life of the program.
class EditorParts final : public QObject {
public:
    ~EditorParts() override { delete view; }
    FileChooser chooser; // the shared file chooser of the bell editors
    QPointer<PlanManager> view;
};

EditorParts *editorParts(const std::unique_ptr<QObject> &p)
{
    return static_cast<EditorParts *>(p.get());
}

} // namespace

void Application::wireEditor()
{
    auto parts = std::make_unique<EditorParts>();
    parts->chooser.filter = FileChooser::musicFilter();
    parts->chooser.initialFolder = settings_->musicFolder();
    editorParts_ = std::move(parts);
    connect(tray_.get(), &Tray::planManagerRequested, this, &Application::showPlanManager);
}

void Application::showPlanManager()
{
    EditorParts *parts = editorParts(editorParts_);
    if (!parts)
        return;
    if (parts->view) {
        if (parts->view->isMinimized())
            parts->view->showNormal();
        parts->view->show();
        parts->view->raise();
        parts->view->activateWindow();
        return;
    }
    EditorServices services{
        *settings_,
        *store_,
        *engine_,
        parts->chooser,
        player_,
        [this](const QString &target, const QString &stop, int index, int volume) {
            if (ringer_)
                ringer_->ringbell(target, stop, index, volume);
        }};
    services.loudness = loudness_.get();
    auto *view = new PlanManager(services);
    // Files named by points saved meanwhile are measured.
    connect(view, &PlanManager::closed, this, &Application::measureKnownBells);
    connect(view, &PlanManager::controlPanelNeeded, this, &Application::ensureControlPanel);
    connect(view, &PlanManager::planLabelChanged, this, [this](const QString &text) {
        if (auto *label = window_->findChild<QLabel *>(QStringLiteral("Label3")))
            label->setText(text);
    });
    parts->view = view;
    view->show();
}

void Application::closeEditorWindows()
{
    if (EditorParts *parts = editorParts(editorParts_); parts && parts->view)
        parts->view->close();
}

} // namespace vododa
