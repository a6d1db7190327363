/*
 * Styles menus, scroll bars and drop-down lists below a root widget so that they draw in the
 * root's colours. follow() keeps one PopupLookHook per root: the hook goes through the widgets
 * already there, then watches the application's events and styles later ones as they are polished.
 * A dynamic property marks what has been done, so both routes can meet the same widget. A
 * drop-down needs two helpers, a delegate for its rows and an event filter for the window around
 * them. The hook's colour set is shared by pointer and overwritten in place.
 */
#include "platform/gui/popup_look.h"

#include "platform/gui/popup_style.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionMenuItem>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Reading a property that was never set gives an invalid variant, which toBool() turns into
    // false, so an unmarked widget counts as unstyled.
    constexpr const char* styledProperty = "bl_popupLook";

    // A drop-down's rows drawn as the surface's menu rows, with the check mark on the current choice.
    class PopupRowDelegate final : public QAbstractItemDelegate {
    public:
        PopupRowDelegate(QComboBox* combo, std::shared_ptr<const PopupColours> colours)
            : QAbstractItemDelegate(combo)
            , m_combo(combo)
            , m_style(new PopupStyle(std::move(colours)))
        {
            // The style is used only by direct calls and never set on a widget, so the delegate
            // has to own it.
            m_style->setParent(this);
        }

        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            const QStyleOptionMenuItem item = menuItem(option, index);
            m_style->drawControl(QStyle::CE_MenuItem, &item, painter, nullptr);
        }

        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            // Built by the same function as in paint(), so a row is measured with the font, icon
            // and check column it is drawn with.
            const QStyleOptionMenuItem item = menuItem(option, index);
            return m_style->sizeFromContents(QStyle::CT_MenuItem, &item, QSize(), nullptr);
        }

    private:
        QStyleOptionMenuItem menuItem(const QStyleOptionViewItem& option, const QModelIndex& index) const
        {
            QStyleOptionMenuItem item;
            item.rect = option.rect;
            item.direction = option.direction;
            item.font = m_combo ? m_combo->font() : option.font;
            item.fontMetrics = QFontMetrics(item.font);
            item.state = QStyle::State_None;
            if (index.flags() & Qt::ItemIsEnabled)
                item.state |= QStyle::State_Enabled;
            // A menu has one highlight, so the keyboard's row and the row under the mouse both
            // become the selected item.
            if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
                item.state |= QStyle::State_Selected;
            // Menu text takes a single & as a mnemonic mark. Doubling it keeps the character:
            // "R&D" is passed as "R&&D" and shows as "R&D".
            item.text = index.data(Qt::DisplayRole).toString().replace(u'&', u"&&"_s);
            item.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
            item.maxIconWidth = item.icon.isNull() ? 0 : (m_combo ? m_combo->iconSize().width() : 16);
            // A separator row of the drop-down.
            const bool separator = index.data(Qt::AccessibleDescriptionRole).toString() == u"separator";
            item.menuItemType = separator ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
            item.checkType = QStyleOptionMenuItem::Exclusive;
            // Row numbers repeat under different parents of a tree model, so the parent must match
            // too: row 2 elsewhere in the tree gets no check mark.
            item.checked
                = m_combo && m_combo->currentIndex() == index.row() && m_combo->rootModelIndex() == index.parent();
            item.menuRect = option.rect;
            return item;
        }

        QPointer<QComboBox> m_combo;
        PopupStyle* m_style;
    };

    // A drop-down's list is a window of its own whose panel the drop-down's style draws: the
    // surface's panel replaces it, and the surface's palette is given again each time it opens
    // (the drop-down resets it on some changes of its own).
    class DropDownWindowFilter final : public QObject {
    public:
        // The pointer is copied into m_colours before m_panel's initialiser moves it away. Members
        // initialise in the order they are declared, so swapping the two fields would leave
        // m_colours null.
        DropDownWindowFilter(QWidget* window, std::shared_ptr<const PopupColours> colours)
            : QObject(window)
            , m_colours(colours)
            , m_panel(new PopupStyle(std::move(colours)))
        {
            m_panel->setParent(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* window = qobject_cast<QWidget*>(watched);
            if (!window)
                return false;
            if (event->type() == QEvent::Show) {
                window->setPalette(m_colours->palette());
                fitRows(window);
            } else if (event->type() == QEvent::Paint) {
                QPainter painter(window);
                m_panel->drawPanel(&painter, window->rect());
                // Returning true keeps the window's own paint handler from drawing its panel over
                // this one. The list inside is a child widget with paint events of its own.
                return true;
            }
            return false;
        }

    private:
        // The list opens as wide as its drop-down; rows with a check column may need more. Shown
        // events come before the window is on screen, so it opens at its new width.
        static void fitRows(QWidget* window)
        {
            const auto* combo = qobject_cast<const QComboBox*>(window->parentWidget());
            if (!combo)
                return;
            const QAbstractItemView* view = combo->view();
            int widest = 0;
            for (int row = 0; row < combo->count(); ++row) {
                const QModelIndex index = combo->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
                widest = std::max(widest, view->sizeHintForIndex(index).width());
            }
            // Whatever the window has beyond the viewport (frame, margins, scroll bar) is added to
            // the widest row. With a widest row of 180, a window of 150 and a viewport of 140, 190
            // is needed. The window is only ever widened.
            const int needed = widest + window->width() - view->viewport()->width();
            if (needed <= window->width())
                return;
            QRect frame = window->geometry();
            frame.setWidth(needed);
            if (const QScreen* screen = window->screen()) {
                const QRect available = screen->availableGeometry();
                // Keeps the list on the screen. On a screen from 0 to 1919, a 300 wide list at
                // 1700 ends at 1999 and moves left to 1620. One of 2000 cannot fit, so max() picks
                // 1999 and its left edge lands on 0, keeping the start of the rows visible.
                if (frame.right() > available.right())
                    frame.moveRight(std::max(available.right(), available.left() + frame.width() - 1));
            }
            window->setGeometry(frame);
        }

        std::shared_ptr<const PopupColours> m_colours;
        PopupStyle* m_panel;
    };

    // A child of the root, so it goes when the root does, and Qt then drops it from the
    // application's event filters.
    class PopupLookHook final : public QObject {
    public:
        PopupLookHook(QWidget* root, const PopupColours& colours)
            : QObject(root)
            , m_root(root)
            , m_colours(std::make_shared<PopupColours>(colours))
        {
            qApp->installEventFilter(this);
        }

        void setColours(const PopupColours& colours)
        {
            // An unchanged set stops here, which spares a walk of the tree and a repaint when
            // follow() is called again with the same colours.
            if (*m_colours == colours)
                return;
            *m_colours = colours;
            // The marked widgets include the drop-downs' list windows, which apply() marks as
            // well.
            for (QWidget* widget : m_root->findChildren<QWidget*>()) {
                if (widget->property(styledProperty).toBool())
                    recolour(widget);
            }
        }

        // Every popup, drop-down and scroll bar below the root that is not yet styled.
        void applyWithin()
        {
            for (QWidget* widget : m_root->findChildren<QWidget*>())
                apply(widget);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // Installed on the application, this sees events of every object, so the cheap type
            // tests come before the walk up the parents. The cast relies on isWidgetType().
            if (event->type() == QEvent::Polish && watched->isWidgetType()) {
                auto* widget = static_cast<QWidget*>(watched);
                if (belongs(widget))
                    apply(widget);
            }
            return false;
        }

    private:
        // Below the root, across the popups' own windows (a context menu's parent is its field).
        bool belongs(const QWidget* widget) const
        {
            // Starts at the parent, so the root itself is not styled; findChildren() leaves it out
            // as well.
            for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
                if (w == m_root)
                    return true;
            }
            return false;
        }

        void apply(QWidget* widget)
        {
            if (widget->property(styledProperty).toBool())
                return;
            if (qobject_cast<QMenu*>(widget) || qobject_cast<QScrollBar*>(widget)) {
                auto* style = new PopupStyle(m_colours);
                // setStyle() does not take ownership; without a parent the style would outlive its
                // widget.
                style->setParent(widget);
                widget->setStyle(style);
                // Makes Qt repaint the widget when the mouse enters or leaves, so a hover look can
                // follow it.
                widget->setAttribute(Qt::WA_Hover);
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                combo->setItemDelegate(new PopupRowDelegate(combo, m_colours));
                QWidget* window = combo->view()->window();
                // If the list had no window of its own, window() would return the surface's window
                // and the filter would paint a panel over all of it. The mark on the list window
                // prevents a second filter.
                if (window != combo->window() && !window->property(styledProperty).toBool()) {
                    window->installEventFilter(new DropDownWindowFilter(window, m_colours));
                    window->setProperty(styledProperty, true);
                }
            } else {
                // Other kinds of widget leave without a mark.
                return;
            }
            widget->setProperty(styledProperty, true);
            recolour(widget);
        }

        void recolour(QWidget* widget)
        {
            const QPalette palette = m_colours->palette();
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // The drop-down's closed face keeps its palette; just the list and its window take
                // the new one.
                combo->view()->setPalette(palette);
                combo->view()->window()->setPalette(palette);
            } else {
                widget->setPalette(palette);
            }
            widget->update();
        }

        QPointer<QWidget> m_root;
        // Everyone else holds this set as const, so setColours() is the one place that changes it.
        std::shared_ptr<PopupColours> m_colours;
    };

} // namespace

namespace PopupLook {

    void follow(QWidget* root, const PopupColours& colours)
    {
        PopupLookHook* hook = nullptr;
        // `root` must not be null. The hook is a direct child, so a deep search is not needed, and
        // it has no Q_OBJECT macro, which rules out qobject_cast.
        for (QObject* child : root->children()) {
            if (auto* found = dynamic_cast<PopupLookHook*>(child))
                hook = found;
        }
        if (hook)
            hook->setColours(colours);
        else
            hook = new PopupLookHook(root, colours);
        // Needed for a new hook too: widgets polished before it existed send it no further Polish
        // event.
        hook->applyWithin();
    }

    bool isStyled(const QWidget* widget) { return widget && widget->property(styledProperty).toBool(); }

} // namespace PopupLook

} // namespace bl
