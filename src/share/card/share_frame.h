#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

namespace bl {

// One output size of a share card. A card is laid out at half the pixel size and rendered at
// scale 2, so the bitmap has exactly `pixels`.
struct ShareFrame {
    QString id;
    QString name; // shown in the frame menu and its help text
    QString detail; // the places the size suits
    QSizeF pixels;

    static constexpr double renderScale = 2;

    QSizeF pointSize() const { return pixels * 0.5; }

    bool operator==(const ShareFrame&) const = default;

    // The presets in the frame menu's order; the editor starts on the first ("square").
    static const QList<ShareFrame>& all();
    static const ShareFrame& square() { return all().front(); }
};

size_t qHash(const ShareFrame& frame, size_t seed = 0);

} // namespace bl
