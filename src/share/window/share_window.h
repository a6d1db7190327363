#pragma once

#include "notch/model/share_request.h"

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace bl {

class AppPresence;
class Clipboard;
class Clock;
class FileDialogs;
class ReduceMotion;
class ShareEditorView;

// The rect a new share window gets: 56 % of the visible frame's width (760 to 1100) by 82 % of its
// height (660 to 1000), centred on it; without a screen, as on a 1440 × 900 one.
QRectF shareWindowFrame(std::optional<QRectF> visibleFrame);

// The ordinary window that holds one share editor.
class ShareWindow : public QWidget {
    Q_OBJECT

public:
    ShareWindow(ShareRequest request, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock);

    ShareEditorView* editor() const { return m_editor; }

    // "Share " and the widget's display title.
    static QString titleFor(const ShareRequest& request);

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ShareEditorView* m_editor = nullptr;
};

// Opens share windows one at a time: a new request closes the open window first, and each window
// starts a fresh editor.
class ShareWindowController : public QObject {
    Q_OBJECT

public:
    // The services must outlive the controller. `unpinAndCollapse` folds the panel away when a share
    // window opens.
    ShareWindowController(AppPresence& presence, Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock,
        std::function<void()> unpinAndCollapse = {}, QObject* parent = nullptr);
    ~ShareWindowController() override;

    void showShareWindow(const ShareRequest& request);
    // Handed to each editor, which reads it whenever it animates; it must outlive the controller.
    void setReduceMotion(const ReduceMotion* reduceMotion) { m_reduceMotion = reduceMotion; }
    // The application's actions each share window carries, so their shortcuts work from it.
    void setWindowActions(const QList<QAction*>& actions);
    ShareWindow* window() const { return m_window; }

    // Back to an accessory when no ordinary window is on screen (panels and popups do not count).
    void restoreAccessoryPolicy();

private:
    void windowWillClose(ShareWindow* window);

    AppPresence& m_presence;
    Clipboard& m_clipboard;
    FileDialogs& m_dialogs;
    const Clock& m_clock;
    std::function<void()> m_unpinAndCollapse;
    const ReduceMotion* m_reduceMotion = nullptr;
    QList<QPointer<QAction>> m_windowActions;
    QPointer<ShareWindow> m_window;
};

} // namespace bl
