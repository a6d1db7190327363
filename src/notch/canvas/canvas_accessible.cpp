/*
 * Presents the canvas's tiles, their badges and its buttons to assistive technology as a tree of
 * accessible interfaces. CanvasAccessible derives the list of items from the displayed layout on
 * each request and creates a CanvasItemAccessible when one is first asked for. That object holds
 * only the item's key and sends questions about text, rectangle and state, as well as presses,
 * back to CanvasAccessible. The interfaces are registered with QAccessible and their ids kept in
 * m_items, until refresh finds the item gone or the destructor runs.
 */
#include "notch/canvas/canvas_accessible.h"

#include "core/logic/metric_formatter.h"
#include "notch/canvas/widget_canvas.h"
#include "notch/model/notch_layout_model.h"
#include "notch/model/notch_view_model.h"

#include <QAccessibleActionInterface>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace bl {

size_t qHash(const CanvasAccessibleItem& item, size_t seed)
{
    // A tile and its badges share an id, so the kind and the badge are hashed as well; -1 marks an
    // item without a badge.
    return qHashMulti(seed, int(item.kind), item.id, item.badge ? int(*item.badge) : -1);
}

namespace {

    using Kind = CanvasAccessibleItem::Kind;

    // What the tile shows below its title, as words: the figure, the list's rows, the message, or
    // that it is loading.
    QString tileContent(const WidgetTile& tile, const WidgetTile::Layout& l)
    {
        switch (l.block) {
        case WidgetTile::Block::skeleton:
            return QStringView(TileSkeleton::accessibleName).toString();
        case WidgetTile::Block::message:
            return l.message.fullText;
        case WidgetTile::Block::listRows: {
            QStringList rows;
            for (const WidgetTile::ListRow& row : l.listRows.rows)
                rows.append(row.accessibleLabel);
            return rows.join(u"; "_s);
        }
        default:
            break;
        }
        // The remaining blocks show a figure if the state holds a value. Any other state gives an
        // empty string, and itemText then uses the title alone.
        if (const auto* value = std::get_if<TileState::Value>(&tile.state.state))
            return MetricFormatter::format(value->series, tile.widget.format);
        return {};
    }

    // Refers to its item by key and not by pointer, so a change of layout leaves no dangling
    // reference. A client may keep the interface after the item has gone; isValid then returns
    // false.
    class CanvasItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
    public:
        CanvasItemAccessible(const CanvasAccessible* canvas, CanvasAccessibleItem item)
            : m_canvas(canvas)
            , m_item(std::move(item))
        {
        }

        bool isValid() const override
        {
            // A badge is looked up among the children of its tile, any other item among the
            // canvas's own children.
            const std::optional<QString> tile = m_item.kind == Kind::badge ? std::optional(m_item.id) : std::nullopt;
            return m_canvas->canvas() && m_canvas->children(tile).contains(m_item);
        }
        QObject* object() const override { return nullptr; }
        QWindow* window() const override
        {
            const auto* c = m_canvas->canvas();
            return c ? c->window()->windowHandle() : nullptr;
        }
        QAccessibleInterface* parent() const override
        {
            // A badge item carries its tile's id, which is enough to build the tile's key.
            if (m_item.kind == Kind::badge)
                return m_canvas->interfaceFor({ Kind::tile, m_item.id, std::nullopt });
            return const_cast<CanvasAccessible*>(m_canvas);
        }
        QAccessibleInterface* child(int index) const override
        {
            const QList<CanvasAccessibleItem> items = badges();
            return index >= 0 && index < items.size() ? m_canvas->interfaceFor(items.at(index)) : nullptr;
        }
        int childCount() const override { return int(badges().size()); }
        int indexOfChild(const QAccessibleInterface* child) const override
        {
            // An interface of another class casts to null and gives -1. Matching is by key, not by
            // address.
            const auto* item = dynamic_cast<const CanvasItemAccessible*>(child);
            return item ? int(badges().indexOf(item->m_item)) : -1;
        }
        QAccessibleInterface* childAt(int x, int y) const override
        {
            for (int i = 0; i < childCount(); ++i)
                if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                    return c;
            return nullptr;
        }

        QString text(QAccessible::Text t) const override { return m_canvas->itemText(m_item, t); }
        void setText(QAccessible::Text, const QString&) override { }
        QRect rect() const override { return m_canvas->itemRect(m_item); }
        QAccessible::Role role() const override { return QAccessible::Button; }
        QAccessible::State state() const override { return m_canvas->itemState(m_item); }

        // The cast matters because the result is a void pointer: with two base classes, the action
        // part lies at a different address from the start of the object.
        void* interface_cast(QAccessible::InterfaceType type) override
        {
            return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
        }

        QStringList actionNames() const override { return { pressAction() }; }
        QStringList keyBindingsForAction(const QString&) const override { return {}; }
        void doAction(const QString& name) override
        {
            // Checked again at the moment of the press, since the item may have gone since the
            // client obtained the interface.
            if (name == pressAction() && isValid())
                m_canvas->press(m_item);
        }

    private:
        QList<CanvasAccessibleItem> badges() const
        {
            // Only tiles have children here; badges and the buttons are leaves.
            return m_item.kind == Kind::tile ? m_canvas->children(m_item.id) : QList<CanvasAccessibleItem>();
        }

        const CanvasAccessible* m_canvas;
        CanvasAccessibleItem m_item;
    };

    QAccessibleInterface* canvasFactory(const QString& className, QObject* object)
    {
        auto* canvas = qobject_cast<NotchWidgetCanvas*>(object);
        // Qt asks with the object's own class name and then with those of its base classes. The
        // cast also accepts subclasses, so the name test makes the factory answer only at the
        // canvas's own level.
        if (!canvas || className != QLatin1String(NotchWidgetCanvas::staticMetaObject.className()))
            return nullptr;
        return new CanvasAccessible(canvas);
    }

} // namespace

CanvasAccessible::CanvasAccessible(NotchWidgetCanvas* canvas)
    : QAccessibleWidget(canvas, QAccessible::Grouping)
{
}

CanvasAccessible::~CanvasAccessible()
{
    // The item interfaces hold a plain pointer to this object, so they must not outlive it.
    for (const QAccessible::Id id : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(id);
}

void CanvasAccessible::install()
{
    // Removing the factory first leaves a single registration however often install is called.
    QAccessible::removeFactory(canvasFactory);
    QAccessible::installFactory(canvasFactory);
}

NotchWidgetCanvas* CanvasAccessible::canvas() const { return static_cast<NotchWidgetCanvas*>(widget()); }

QList<CanvasAccessibleItem> CanvasAccessible::children(const std::optional<QString>& tile) const
{
    // The order counts: childAt searches from the end, and refresh treats a changed order as a
    // change. With tiles A and B in the layout, only A in m_draws and the fold button showing, the
    // result is A, then the fold button.
    QList<CanvasAccessibleItem> out;
    const NotchWidgetCanvas* c = canvas();
    if (!c || !c->m_model)
        return out;
    const NotchLayout& layout = c->m_model->displayedLayout();
    // The badges of the mode, whether or not the pointer is over the tile to show them.
    if (tile) {
        if (c->m_draws.contains(*tile))
            for (const TileBadgeKind kind : tileBadges(c->m_model->isEditing()))
                out.append({ Kind::badge, *tile, kind });
        return out;
    }
    for (const NotchWidget& w : layout.widgets)
        if (c->m_draws.contains(w.id))
            out.append({ Kind::tile, w.id, std::nullopt });
    if (c->showsFoldButton())
        out.append({ Kind::foldButton, {}, std::nullopt });
    // Depends on the layout, not on m_draws: a widget that is in the layout but not yet drawn
    // already rules out the add button.
    if (layout.widgets.isEmpty())
        out.append({ Kind::addButton, {}, std::nullopt });
    return out;
}

QAccessibleInterface* CanvasAccessible::interfaceFor(const CanvasAccessibleItem& item) const
{
    // The same item gets the same interface each time, so clients can recognise it between calls.
    if (const auto it = m_items.constFind(item); it != m_items.cend())
        return QAccessible::accessibleInterface(*it);
    auto* made = new CanvasItemAccessible(this, item);
    // Registration hands ownership to QAccessible. The object is freed by
    // deleteAccessibleInterface, so it must not be deleted directly.
    m_items.insert(item, QAccessible::registerAccessibleInterface(made));
    return made;
}

int CanvasAccessible::childCount() const { return int(children().size()); }

QAccessibleInterface* CanvasAccessible::child(int index) const
{
    const QList<CanvasAccessibleItem> items = children();
    return index >= 0 && index < items.size() ? interfaceFor(items.at(index)) : nullptr;
}

int CanvasAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const QList<CanvasAccessibleItem> items = children();
    // Looks only at interfaces that already exist and creates none: one that was not handed out
    // cannot be the child in question.
    for (qsizetype i = 0; i < items.size(); ++i)
        if (const auto it = m_items.constFind(items.at(i));
            it != m_items.cend() && QAccessible::accessibleInterface(*it) == child)
            return int(i);
    return -1;
}

QAccessibleInterface* CanvasAccessible::childAt(int x, int y) const
{
    // The fold button lies over the tiles; the last child is the frontmost.
    for (int i = childCount() - 1; i >= 0; --i)
        if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
            return c;
    return nullptr;
}

QString CanvasAccessible::itemText(const CanvasAccessibleItem& item, QAccessible::Text t) const
{
    const NotchWidgetCanvas* c = canvas();
    if (!c || (t != QAccessible::Name && t != QAccessible::Description))
        return {};
    switch (item.kind) {
    case Kind::tile: {
        const auto it = c->m_draws.constFind(item.id);
        // A tile has a name but no description, and no name either once it has left m_draws.
        if (t != QAccessible::Name || it == c->m_draws.cend())
            return {};
        const WidgetTile& tile = it->tile;
        const QString title = tile.widget.headerTitle(tile.showsRange);
        // The layout is worked out for the drawn rectangle and the current time, because it
        // decides which block, and so which words, the tile shows.
        const QString content = tileContent(tile, tile.layout(it->rect, c->m_clock.now(), &c->m_icons));
        // Title "A" with list rows "x" and "y" reads "A, x; y".
        return content.isEmpty() ? title : title + u", "_s + content;
    }
    case Kind::badge:
        // Name and description are the same text. The badge must be set here; children sets it on
        // the badge items it makes.
        return TileBadge::help(*item.badge);
    case Kind::foldButton:
        return QStringView(FoldButton::help).toString();
    case Kind::addButton:
        return QStringView(t == QAccessible::Name ? EmptyNotch::buttonTitle : EmptyNotch::buttonHelp).toString();
    }
    return {};
}

QRect CanvasAccessible::itemRect(const CanvasAccessibleItem& item) const
{
    const NotchWidgetCanvas* c = canvas();
    if (!c)
        return {};
    const CanvasScene s = c->scene();
    // In canvas coordinates until the end. It stays empty if the item is not in the scene, and
    // itemState then reports the item as off screen.
    QRectF local;
    switch (item.kind) {
    case Kind::tile:
        if (const NotchWidget* w = s.widget(item.id))
            local = s.tileRect(*w);
        break;
    case Kind::badge:
        if (const NotchWidget* w = s.widget(item.id)) {
            // The position in the mode's badge list selects the rectangle: the second badge has
            // index 1 and takes rects.at(1). A badge that the current mode lacks has index -1 and
            // gets no rectangle.
            const qsizetype i = tileBadges(s.editing).indexOf(*item.badge);
            const QList<QRectF> rects = s.badgeRects(*w);
            if (i >= 0 && i < rects.size())
                local = rects.at(i);
        }
        break;
    case Kind::foldButton:
        local = s.metrics.foldButtonRect();
        break;
    case Kind::addButton:
        local
            = EmptyNotch::layout(s.metrics.emptyPromptFrame().translated(s.metrics.gridOrigin(s.scrollOffset))).button;
        break;
    }
    // Rounds outwards so that the whole item is covered: a left edge of 10.4 and a width of 20.2
    // become 10 and 21.
    const QRect r = local.toAlignedRect();
    return { c->mapToGlobal(r.topLeft()), r.size() };
}

QAccessible::State CanvasAccessible::itemState(const CanvasAccessibleItem& item) const
{
    QAccessible::State s;
    const NotchWidgetCanvas* c = canvas();
    if (!c) {
        // Without a canvas there is neither a rectangle nor a model to ask, so no other flag is
        // set.
        s.invalid = true;
        return s;
    }
    // A tile scrolled out of the view is there, but not on screen.
    if (!c->isVisible() || !itemRect(item).intersects(QRect(c->mapToGlobal(QPoint(0, 0)), c->size())))
        s.offscreen = true;
    // Selection exists only while editing; outside that mode a tile is not even marked as
    // selectable.
    if (item.kind == Kind::tile && c->m_model->isEditing()) {
        s.selectable = true;
        s.selected = c->selectedID() == item.id;
    }
    return s;
}

void CanvasAccessible::press(const CanvasAccessibleItem& item) const
{
    NotchWidgetCanvas* c = canvas();
    if (!c)
        return;
    switch (item.kind) {
    case Kind::tile:
        // A click, as the pointer's once the double-click wait is over.
        c->m_pendingClickID = item.id;
        // runClick takes no argument, so the tile's id has to be in m_pendingClickID before the
        // call.
        c->runClick();
        break;
    case Kind::badge:
        c->badgeTapped(*item.badge, item.id);
        break;
    case Kind::foldButton:
        c->scrollToNextFold();
        break;
    case Kind::addButton:
        // Without a view there is nobody to ask, and the press does nothing.
        if (c->m_view)
            ask(c->m_view->requests().addWidget);
        break;
    }
}

void CanvasAccessible::refresh()
{
    // Covers the canvas's direct children only, so a change of badges alone sends no event.
    const QList<CanvasAccessibleItem> shown = children();
    if (shown == m_shown)
        return;
    m_shown = shown;
    QAccessibleEvent event(canvas(), QAccessible::ObjectReorder);
    // Sent before the deletions below, so the interfaces of removed items still exist while the
    // event is handled. They already report themselves as invalid.
    QAccessible::updateAccessibility(&event);
    for (auto it = m_items.begin(); it != m_items.end();) {
        // The list holds no badges, so a badge is judged by its tile. It stays registered while
        // the tile is shown, even when the current mode lacks that badge.
        const bool gone = it.key().kind == Kind::badge
            ? !shown.contains(CanvasAccessibleItem { Kind::tile, it.key().id, std::nullopt })
            : !shown.contains(it.key());
        if (gone) {
            QAccessible::deleteAccessibleInterface(*it);
            // Erasing returns the next entry, so the iterator advances here only when nothing was
            // erased.
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace bl
