#pragma once

#include "base/clock.h"
#include "notch/model/notch_layout_model.h"
#include "notch/window/hit_testing_container.h"
#include "notch/window/notch_window_controller.h"
#include "platform/screen_source.h"
#include "platform/sleep_watcher.h"

#include <memory>

namespace bl::test {

// A widget that is nothing but its id, for requests and layouts that only pass it on.
inline NotchWidget idOnlyWidget(const QString& id)
{
    NotchWidget w;
    w.id = id;
    return w;
}

// Screens the test makes up and changes.
class FakeScreens final : public ScreenSource {
public:
    QList<ScreenInfo> list;
    QList<ScreenInfo> screens() const override { return list; }
    void change() { emit screensChanged(); }
};

class FakeSleep final : public SleepWatcher {
public:
    void wake() { emit woke(); }
};

// A 1440 × 900 screen at `left`; with a notch it is 200 × 32 in the middle of the top edge, without
// one the top bar is 24 high.
inline ScreenInfo makeScreen(const QString& name, double left, bool notched)
{
    ScreenInfo s;
    s.name = name;
    s.number = displayNumber(name);
    s.frame = QRectF(left, 0, 1440, 900);
    s.visibleFrame = QRectF(left, 24, 1440, 876);
    if (notched) {
        s.safeAreaTopInset = 32;
        s.auxiliaryTopLeftArea = QRectF(left, 0, 620, 32);
        s.auxiliaryTopRightArea = QRectF(left + 820, 0, 620, 32);
    }
    return s;
}

// An alert as the banner shows it.
inline NotchAlert alert(const QString& id)
{
    NotchAlert a;
    a.id = id;
    a.provider = QStringLiteral("stripe");
    a.title = QStringLiteral("Payout sent");
    return a;
}

inline AppSettings delays(qint64 dwell, qint64 collapse)
{
    AppSettings s;
    s.hoverDwellMilliseconds = dwell;
    s.collapseDelayMilliseconds = collapse;
    return s;
}

// The notch zone of the 200 × 32 notch, in the container (origin top left).
inline const QRectF notchedZone(342, -2, 216, 38);

// A controller on a manual clock with made-up screens, a pointer the test moves and a fake sleep
// signal.
struct ControllerRig {
    ManualClock clock;
    FakeScreens screens;
    FakeSleep sleep;
    QPointF pointer { 720, 600 };
    NotchLayoutModel model { NotchLayout(), [](const NotchLayout&) {} };
    std::unique_ptr<NotchWindowController> controller;

    explicit ControllerRig(AppSettings settings = {}, const ReduceMotion* reduceMotion = nullptr)
    {
        screens.list = { makeScreen(QStringLiteral("eDP-1"), 0, true) };
        NotchWindowController::Platform platform;
        platform.clock = &clock;
        platform.screens = &screens;
        platform.sleep = &sleep;
        platform.pointerLocation = [this] { return pointer; };
        platform.reduceMotion = reduceMotion;
        controller = std::make_unique<NotchWindowController>(&model, std::move(settings), std::move(platform));
    }

    NotchWindowController& c() { return *controller; }
    NotchViewModel& view() { return *controller->view(); }

    // The pointer arrives on the notch and crosses into the tracking area.
    void hoverNotch()
    {
        pointer = QPointF(720, 10);
        controller->container()->pointerEntered();
    }
    // The pointer leaves the panel for the desktop below it.
    void leave()
    {
        pointer = QPointF(720, 800);
        controller->container()->pointerExited();
    }
    void advance(Milliseconds ms) { clock.advance(ms); }
};

} // namespace bl::test
