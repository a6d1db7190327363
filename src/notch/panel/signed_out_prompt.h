#pragma once

#include "notch/panel/panel_controls.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <QUrl>

class QLabel;
class QPushButton;
class QWindow;

namespace bl {

class Clipboard;
class HelloMarkWidget;
class MotionAnimation;

// Swallows Escape key presses addressed to one top-level window and calls `onEscape` for each; every
// other key, and keys for other windows, pass on. Lives as long as the object that holds it.
class EscapeMonitor : public QObject {
    Q_OBJECT

public:
    EscapeMonitor(QWidget* window, std::function<void()> onEscape);
    ~EscapeMonitor() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool addressedToWindow(QObject* receiver) const;

    QPointer<QWidget> m_window;
    std::function<void()> m_onEscape;
};

// The sign-in capsule: "Sign in"; while waiting, a spinner and "Waiting for the browser…", turning
// into "Cancel" under the pointer.
class SignInButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Face { signIn, waiting, cancel };

    explicit SignInButton(QWidget* parent = nullptr);

    bool isSigningIn() const { return m_signingIn; }
    void setSigningIn(bool signingIn);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    Face face() const;
    // The capsule's fill opacity: dimmed only while waiting with the pointer away.
    double fillOpacity() const;
    // Eases the fill and the new label in: 0.15 s for a change of waiting, 0.12 s for hover.
    MotionAnimation* labelAnimation() const { return m_label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void refresh(double seconds);

    bool m_signingIn = false;
    bool m_hovering = false;
    double m_spin = 0;
    MotionAnimation* m_spinner;
    MotionAnimation* m_label;
    double m_labelProgress = 1;
    double m_fromFill = 1;
};

// An address shown whole: broken anywhere (an address has no spaces to wrap at) onto at most
// `maxLines` lines, its middle elided only past them.
class AddressText : public QWidget {
    Q_OBJECT

public:
    // What the signed-out panel has room for under its greeting.
    static constexpr int maxLines = 2;

    explicit AddressText(QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    void setText(const QString& text);
    // What is drawn at the current width.
    QString shownText() const;
    // The rect inside the widget that the drawn text fills.
    QRect textRect() const;
    // The height of one drawn line: the monospaced face's spacing is tighter than its lines.
    int lineHeight() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownText(int textWidth) const;
    int lineCount(const QString& text, int textWidth) const;

    QString m_text;
};

// The body of the expanded panel while signed out: the greeting and the sign-in button, and under
// them, when the browser could not be opened, the sign-in address to copy into one. Escape pressed in
// the panel's window dismisses the panel while the prompt is on screen.
class SignedOutNotch : public RoundedPanel {
    Q_OBJECT

public:
    SignedOutNotch(std::function<void()> onSignIn, std::function<void()> onCancel, std::function<void()> onDismiss,
        QWidget* parent = nullptr);
    ~SignedOutNotch() override;

    static constexpr QStringView unopenedPageText
        = u"Bright Ledger could not open your browser. To sign in, open this address in any browser on this computer:";

    void setSigningIn(bool signingIn);
    void setUnopenedPage(const std::optional<QUrl>& page);
    SignInButton* button() const { return m_button; }
    // Shown only while a page is set: the address, whole, and a button that copies it.
    QWidget* unopenedPage() const { return m_unopened; }
    AddressText* address() const { return m_address; }
    QPushButton* copyAddressButton() const { return m_copyAddress; }
    // Where "Copy Address" puts the address; the system's clipboard unless one is handed in (it
    // must outlive the prompt).
    void setClipboard(Clipboard& clipboard) { m_clipboard = &clipboard; }
    HelloMarkWidget* mark() const { return m_mark; }
    bool hasEscapeMonitor() const { return m_escapeMonitor != nullptr; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<void()> m_onSignIn;
    std::function<void()> m_onCancel;
    std::function<void()> m_onDismiss;
    HelloMarkWidget* m_mark;
    SignInButton* m_button;
    QWidget* m_unopened;
    AddressText* m_address;
    QPushButton* m_copyAddress;
    std::unique_ptr<Clipboard> m_ownClipboard;
    Clipboard* m_clipboard;
    std::unique_ptr<EscapeMonitor> m_escapeMonitor;
};

} // namespace bl
