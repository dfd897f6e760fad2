/*
 * Keeps top-level windows inside the usable area of their screen. keeponscreen attaches a
 * ScreenKeeper that the window owns. Its event filter calls fitonscreen on every Show event,
 * before the window appears. fitonscreen picks a screen, shrinks the window where it may, and
 * moves it using fitframe's pure rectangle arithmetic.
 */
#include "core/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

namespace vododa {

namespace {

// Fits its window each time the window is shown, before it appears.
class ScreenKeeper final : public QObject {
public:
    explicit ScreenKeeper(QWidget *window)
        : QObject(window)
        , window_(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window_ && event->type() == QEvent::Show)
            fitonscreen(window_);
        // Returning false lets the Show event still reach the window.
        return false;
    }

private:
    QPointer<QWidget> window_;
};

QScreen *screenOf(const QWidget *window, const QRect &frame)
{
    // Prefers the screen under the frame's centre, then the window's own screen, then the primary
    // one.
    if (QScreen *s = QGuiApplication::screenAt(frame.center()))
        return s;
    if (QScreen *s = window->screen())
        return s;
    return QGuiApplication::primaryScreen();
}

} // namespace

QRect fitframe(const QRect &frame, const QRect &available)
{
    const int width = qMin(frame.width(), available.width());
    const int height = qMin(frame.height(), available.height());
    // qBound gives the lower bound when the upper one lies below it.
    const int x = qBound(available.left(), frame.left(), available.right() - width + 1);
    const int y = qBound(available.top(), frame.top(), available.bottom() - height + 1);
    return QRect(x, y, width, height);
}

void fitonscreen(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    QRect frame = window->frameGeometry();
    const QScreen *screen = screenOf(window, frame);
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect inner = window->geometry();
    // The frame's parts around the window's own area.
    const QSize decoration = frame.size() - inner.size();

    QRect fitted = fitframe(frame, available);
    if (fitted.size() != frame.size()) {
        // Removing the decoration turns the fitted frame size into a client size. That size is
        // never made smaller than the minimum.
        const QSize wanted = (fitted.size() - decoration).expandedTo(window->minimumSize());
        // A fixed-size window, whose minimum equals its maximum, is only moved and never resized.
        if (wanted != inner.size() && window->minimumSize() != window->maximumSize()) {
            window->resize(wanted.boundedTo(window->maximumSize()));
            // The frame is rebuilt from the size the window actually took, since the maximum may
            // have kept it larger, and is then fitted again.
            frame = QRect(frame.topLeft(), window->size() + decoration);
            fitted = fitframe(frame, available);
        }
    }
    if (fitted.topLeft() != frame.topLeft())
        window->move(fitted.topLeft());
}

void keeponscreen(QWidget *window)
{
    if (window)
        new ScreenKeeper(window);
}

} // namespace vododa
