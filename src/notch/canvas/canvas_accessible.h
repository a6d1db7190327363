#pragma once

#include "notch/canvas/grid_overlays.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>

namespace bl {

class NotchWidgetCanvas;

// One thing the canvas paints that a screen reader can reach: a tile, one of a tile's badges, the
// fold button or the empty prompt's button.
struct CanvasAccessibleItem {
    enum class Kind { tile, badge, foldButton, addButton };

    Kind kind = Kind::tile;
    QString id; // the tile's, for a tile and its badges
    std::optional<TileBadgeKind> badge;

    bool operator==(const CanvasAccessibleItem&) const = default;
};
size_t qHash(const CanvasAccessibleItem& item, size_t seed = 0);

// The canvas as a screen reader sees it. Its children are the visible tiles in layout order (named
// by title and figure, each holding the badges of the current mode, named by their help texts),
// then the fold button while rows lie below and the add button while the grid is empty. Each child
// presses like its painted counterpart is clicked. The children follow the canvas as it changes.
class CanvasAccessible : public QAccessibleWidget {
public:
    explicit CanvasAccessible(NotchWidgetCanvas* canvas);
    ~CanvasAccessible() override;

    // Lets Qt build this interface for every canvas; installing it again changes nothing.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    NotchWidgetCanvas* canvas() const;
    // The items shown now: the canvas's own children, or a tile's badges.
    QList<CanvasAccessibleItem> children(const std::optional<QString>& tile = std::nullopt) const;
    // The interface of an item, made once and kept while the item is there.
    QAccessibleInterface* interfaceFor(const CanvasAccessibleItem& item) const;

    // What the items' interfaces answer.
    QString itemText(const CanvasAccessibleItem& item, QAccessible::Text text) const;
    QRect itemRect(const CanvasAccessibleItem& item) const; // global
    QAccessible::State itemState(const CanvasAccessibleItem& item) const;
    void press(const CanvasAccessibleItem& item) const;

    // The canvas changed: tells the screen reader when its children did, and lets go of the
    // interfaces of items that are gone.
    void refresh();

private:
    mutable QHash<CanvasAccessibleItem, QAccessible::Id> m_items;
    QList<CanvasAccessibleItem> m_shown;
};

} // namespace bl
