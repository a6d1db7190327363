/*
 * Copies what QScreen reports into plain ScreenInfo values and derives each screen's number from
 * its name. The camera housing fields keep their defaults.
 */
#include "platform/screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace bl {

// FNV-1a rather than qHash: the same name gives the same number in every run and every Qt version.
std::optional<quint32> displayNumber(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    quint32 hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        hash ^= quint8(byte);
        // The product wraps modulo 2^32 in unsigned arithmetic, which the digest relies on.
        hash *= 16777619u;
    }
    return hash;
}

ScreenInfo screenInfo(const QScreen& screen)
{
    ScreenInfo info;
    info.name = screen.name();
    info.number = displayNumber(info.name);
    info.frame = QRectF(screen.geometry());
    info.visibleFrame = QRectF(screen.availableGeometry());
    return info;
}

QList<ScreenInfo> connectedScreens()
{
    QList<ScreenInfo> out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        out.append(screenInfo(*primary));
    // The primary already heads the list, so it is passed over here to avoid listing it twice.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            out.append(screenInfo(*screen));
    return out;
}

QPointF pointerLocation() { return QPointF(QCursor::pos()); }

} // namespace bl
