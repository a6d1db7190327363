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
class QLineEdit;
class QWindow;

namespace bl {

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

// The body of the expanded panel while signed out: the greeting and the sign-in button, and under
// them, when the browser could not be opened, the sign-in address to copy into one. Escape pressed in
// the panel's window dismisses the panel while the prompt is on screen.
class SignedOutNotch : public RoundedPanel {
    Q_OBJECT

public:
    SignedOutNotch(std::function<void()> onSignIn, std::function<void()> onCancel, std::function<void()> onDismiss,
        QWidget* parent = nullptr);

    static constexpr QStringView unopenedPageText
        = u"Bright Ledger could not open your browser. To sign in, open this address in any browser on this computer:";

    void setSigningIn(bool signingIn);
    void setUnopenedPage(const std::optional<QUrl>& page);
    SignInButton* button() const { return m_button; }
    // Shown only while a page is set; the address is read-only, selectable text.
    QWidget* unopenedPage() const { return m_unopened; }
    QLineEdit* address() const { return m_address; }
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
    QLineEdit* m_address;
    std::unique_ptr<EscapeMonitor> m_escapeMonitor;
};

} // namespace bl
