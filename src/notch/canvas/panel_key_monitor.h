#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace bl {

// A local key-down monitor for the notch panel: while it exists it takes the presses of its keys
// that are addressed to the window `member` lives in, runs the handler and swallows them. Keys
// typed into any other window of the application (a settings field, a rename sheet) pass on
// untouched, as do all other keys.
class PanelKeyMonitor : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(int key)>;

    PanelKeyMonitor(QWidget* member, QList<int> keys, Handler handler, QObject* parent = nullptr);
    ~PanelKeyMonitor() override;

    // Stops taking keys at once; safe to call from inside the handler.
    void stop();

    // Delete (Backspace on most keyboards) and Forward Delete.
    static QList<int> deleteKeys();
    // Sent to the window `member` lives in when a monitor starts: that window takes the keyboard,
    // which it may not have had.
    static QEvent::Type keysWantedEvent();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isAddressedToPanel(QObject* receiver) const;

    QPointer<QWidget> m_member;
    QList<int> m_keys;
    Handler m_handler;
};

} // namespace bl
