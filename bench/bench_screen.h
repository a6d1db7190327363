#pragma once

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <string>

// For the benchmarks that time windows: the goals hold on an X server, where a flush moves the
// pixels; the offscreen platform's flush moves none, so its rows say so in their names.
inline bool onXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

inline std::string platformRow(const std::string& row) { return onXServer() ? row : row + " (offscreen)"; }

inline void printPlatform()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("platform: %s, scale %.2g\n", qPrintable(QGuiApplication::platformName()),
        screen ? screen->devicePixelRatio() : 0.0);
    (void)std::fflush(stdout);
}
