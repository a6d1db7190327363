#pragma once

#include "notch/model/share_request.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace bl {

class Clipboard;
class Clock;
class FileDialogs;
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
    struct Hooks {
        // The panel folds away and unpins while a share window is open.
        std::function<void()> unpinAndCollapse;
        // Runs after a share window has closed and left the screen: the application may go back to
        // having no ordinary window.
        std::function<void()> restoreAccessoryPolicy;
    };

    // The services must outlive the controller.
    ShareWindowController(
        Clipboard& clipboard, FileDialogs& dialogs, const Clock& clock, Hooks hooks = {}, QObject* parent = nullptr);
    ~ShareWindowController() override;

    void showShareWindow(const ShareRequest& request);
    ShareWindow* window() const { return m_window; }

private:
    void windowWillClose(ShareWindow* window);

    Clipboard& m_clipboard;
    FileDialogs& m_dialogs;
    const Clock& m_clock;
    Hooks m_hooks;
    QPointer<ShareWindow> m_window;
};

} // namespace bl
