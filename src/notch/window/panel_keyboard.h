#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace bl {

struct X11KeyboardHolder;

// When the panel has the keyboard. The window manager never gives it (the panel declines focus,
// so a click on a tile or the header leaves the user's window active); the panel takes it for what
// types, a press in a text field or the grid's keys while a tile is selected, and gives it back
// to the window that had it when it folds.
class PanelKeyboard : public QObject {
    Q_OBJECT

public:
    explicit PanelKeyboard(QWidget* panel);
    ~PanelKeyboard() override;

    // Whether the panel is unfolded now: a request to take the keyboard may arrive after it folded.
    // Without one, a visible panel counts as unfolded.
    void setUnfolded(std::function<bool()> unfolded) { m_unfolded = std::move(unfolded); }

    // Takes the keyboard, remembering who had it; nothing while the panel has it already, or once
    // it has folded.
    void take();
    // Gives it back to the window that had it, when the panel still has it.
    void giveBack();
    bool holdsKeyboard() const;

    // Whether a press on `widget` asks for the keyboard: it edits text.
    static bool typesText(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_panel;
    std::function<bool()> m_unfolded;
    std::unique_ptr<X11KeyboardHolder> m_holder; // who had the keyboard before the panel took it
};

} // namespace bl
