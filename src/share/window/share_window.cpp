/*
 * Opens a share editor in a window of its own and switches the application between regular and
 * accessory presence around it. The controller closes an open window, builds and places the new
 * one, goes regular, shows it and then folds the panel away. On close, the window's signal makes
 * the controller drop its pointer and queue a check that goes back to accessory once no ordinary
 * window is visible. The window deletes itself after closing, so the controller holds it through a
 * guarded pointer.
 */
#include "share/window/share_window.h"

#include "platform/app_presence.h"
#include "share/editor/share_editor_view.h"
#include "share/editor/share_toolbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

QRectF shareWindowFrame(std::optional<QRectF> visibleFrame)
{
    // On a 1440 × 900 frame the width is 806.4 and the height 738, so the window's corner lands at
    // (316.8, 81).
    const QRectF visible = visibleFrame.value_or(QRectF(0, 0, 1440, 900));
    const double width = std::clamp(visible.width() * 0.56, 760.0, 1100.0);
    const double height = std::clamp(visible.height() * 0.82, 660.0, 1000.0);
    const QPointF centre = visible.center();
    return { centre.x() - width / 2, centre.y() - height / 2, width, height };
}

ShareWindow::ShareWindow(ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // Must stay ahead of the std::move below, which takes the request's contents.
    setWindowTitle(titleFor(request));
    setMinimumSize(520, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new ShareEditorView(std::move(request), clipboard, dialogs, clock, this);
    layout->addWidget(m_editor);
    // The keys that close a window of its own on this desktop; an open menu or popup takes Escape first.
    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) })
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QWidget::close);
}

QString ShareWindow::titleFor(const ShareRequest& request) { return u"Share "_s + request.widget.displayTitle(); }

void ShareWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class accepts the close, while the window is still whole and on
    // screen.
    emit closing();
    QWidget::closeEvent(event);
}

ShareWindowController::ShareWindowController(AppPresence& presence, Clipboard& clipboard, FileDialogs& dialogs,
    const Clock& clock, std::function<void()> unpinAndCollapse, QObject* parent)
    : QObject(parent)
    , m_presence(presence)
    , m_clipboard(clipboard)
    , m_dialogs(dialogs)
    , m_clock(clock)
    , m_unpinAndCollapse(std::move(unpinAndCollapse))
{
}

ShareWindowController::~ShareWindowController() { delete m_window.data(); }

void ShareWindowController::setWindowActions(const QList<QAction*>& actions)
{
    m_windowActions.clear();
    for (QAction* action : actions)
        m_windowActions.append(action);
}

void ShareWindowController::showShareWindow(const ShareRequest& request)
{
    // The close runs windowWillClose, whose check is only queued; by the time it runs the new
    // window is up, so the presence stays regular.
    if (m_window)
        m_window->close();

    auto* window = new ShareWindow(request, m_clipboard, m_dialogs, m_clock);
    window->editor()->toolbar()->setReduceMotion(m_reduceMotion);
    for (QAction* action : std::as_const(m_windowActions)) {
        // Null when the action was deleted after setWindowActions stored it.
        if (action)
            window->addAction(action);
    }
    connect(window, &ShareWindow::closing, this, [this, window] { windowWillClose(window); });
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF frame = shareWindowFrame(screen ? std::optional(QRectF(screen->availableGeometry())) : std::nullopt);
    window->setGeometry(frame.toRect());
    m_window = window;
    m_presence.setActivationPolicy(ActivationPolicy::regular);
    window->show();
    window->raise();
    window->activateWindow();
    // Calling an empty std::function throws, and the default argument is empty.
    if (m_unpinAndCollapse)
        m_unpinAndCollapse();
}

void ShareWindowController::windowWillClose(ShareWindow* window)
{
    // The comparison keeps a signal from an older window from clearing the pointer to a newer one.
    if (m_window == window)
        m_window = nullptr;
    // After the close has finished, so the check sees the window list without it.
    QTimer::singleShot(0, this, &ShareWindowController::restoreAccessoryPolicy);
}

void ShareWindowController::restoreAccessoryPolicy()
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip)
            return;
    }
    m_presence.setActivationPolicy(ActivationPolicy::accessory);
}

} // namespace bl
