#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <variant>

namespace bl {

// One backdrop of a share card.
struct ShareBackground {
    // A linear gradient through the colours, from the top-left corner to the bottom-right one.
    struct Gradient {
        QList<QColor> colours;
        bool operator==(const Gradient&) const = default;
    };
    // A picture among the application's images (":/images/<name>.png").
    struct Asset {
        QString name;
        bool operator==(const Asset&) const = default;
    };
    using Fill = std::variant<Gradient, Asset>;

    // A labelled section of the background picker; defined below, where a background is complete
    // enough for its list to be compared (Clang insists).
    struct Group;

    QString id;
    QString name; // shown as help text
    QString category; // the id of its group
    Fill fill;

    bool operator==(const ShareBackground&) const = default;

    // The catalogue: "aurora", "haze" and "anime", 28 pictures in all.
    static const QList<Group>& groups();
    // Every background of every group, in group order.
    static const QList<ShareBackground>& all();
    // The first background of the first group, where the editor starts.
    static const ShareBackground& standard();

    // The resource path of an asset name.
    static QString assetPath(const QString& name);
};

struct ShareBackground::Group {
    QString id;
    QString label;
    QList<ShareBackground> backgrounds;
    bool operator==(const Group&) const = default;
};

size_t qHash(const ShareBackground::Fill& fill, size_t seed = 0);
size_t qHash(const ShareBackground& background, size_t seed = 0);
size_t qHash(const ShareBackground::Group& group, size_t seed = 0);

} // namespace bl
