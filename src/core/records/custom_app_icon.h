#pragma once

#include "base/json.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace bl {

// How a custom app's icon looks, as its manifest says: a symbol, an emoji, another app's icon or
// an image file in the app's own folder. Kinds this version does not know read as `Unknown`.
struct CustomAppIcon {
    struct Symbol {
        QString name;
        std::optional<QString> tint;
        bool operator==(const Symbol&) const = default;
    };
    struct Emoji {
        QString value;
        bool operator==(const Emoji&) const = default;
    };
    struct App {
        QString id;
        bool operator==(const App&) const = default;
    };
    struct File {
        QString name;
        bool operator==(const File&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };

    std::variant<Symbol, Emoji, App, File, Unknown> value;

    bool operator==(const CustomAppIcon&) const = default;

    // The image file of a `File` icon inside `folder`, or nothing. Only a regular file whose
    // resolved path stays inside the resolved folder counts, so a link, a pipe or a device in an
    // app's folder can neither lead out of it nor stall whoever loads the image.
    std::optional<QString> fileURL(const QString& folder) const;

    static CustomAppIcon fromJson(const JsonReader& r);
    QJsonObject toJson() const;
};

size_t qHash(const CustomAppIcon& icon, size_t seed = 0);

} // namespace bl
