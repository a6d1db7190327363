/*
 * Merges Qt's application and per-screen signals into the single screensChanged. The list itself
 * is not cached: screens() asks connectedScreens() afresh on each call.
 */
#include "platform/screen_source.h"

#include <QGuiApplication>
#include <QScreen>

namespace bl {

SystemScreenSource::SystemScreenSource(QObject* parent)
    : ScreenSource(parent)
{
    auto* app = qGuiApp;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &ScreenSource::screensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::screensChanged);
    // screenAdded reports only later arrivals, so the screens already present are watched from
    // here.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
}

void SystemScreenSource::watch(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &ScreenSource::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &ScreenSource::screensChanged);
}

QList<ScreenInfo> SystemScreenSource::screens() const { return connectedScreens(); }

} // namespace bl
