#pragma once

#include "platform/screens.h"

#include <QList>
#include <QObject>

namespace bl {

// The connected screens, and word when their set or arrangement changes. An interface so tests
// can hand the notch made-up screens and change them at will.
class ScreenSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Every connected screen, the primary first.
    virtual QList<ScreenInfo> screens() const = 0;

signals:
    // A screen came or went, or one changed its size, place or work area. Bursts are expected.
    void screensChanged();
};

// The window system's screens through QGuiApplication.
class SystemScreenSource final : public ScreenSource {
    Q_OBJECT

public:
    explicit SystemScreenSource(QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;

private:
    void watch(QScreen* screen);
};

} // namespace bl
