#include "platform/gui/surface_look.h"

#include "platform/gui/surface_style.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Set on what a surface styled: the style it draws with, which it keeps alive for as long as
    // the widget lives (a style sheet's wrapper around it is dropped only in the widget's destructor).
    constexpr const char* styledProperty = "bl_surfaceLook";

    using SharedStyle = std::shared_ptr<SurfaceStyle>;

    void keepStyle(QWidget* widget, const SharedStyle& style)
    {
        widget->setProperty(styledProperty, QVariant::fromValue(style));
    }

    // A drop-down's rows drawn as the surface's menu rows, with the check mark on the current choice.
    class DropDownRowDelegate final : public QAbstractItemDelegate {
    public:
        DropDownRowDelegate(QComboBox* combo, SharedStyle style)
            : QAbstractItemDelegate(combo)
            , m_combo(combo)
            , m_style(std::move(style))
        {
        }

        void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
            const QStyleOptionMenuItem item = menuItem(option, index);
            m_style->drawControl(QStyle::CE_MenuItem, &item, painter, nullptr);
        }

        QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
        {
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
            if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
                item.state |= QStyle::State_Selected;
            item.text = index.data(Qt::DisplayRole).toString().replace(u'&', u"&&"_s);
            item.icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
            item.maxIconWidth = item.icon.isNull() ? 0 : (m_combo ? m_combo->iconSize().width() : 16);
            // A separator row of the drop-down.
            const bool separator = index.data(Qt::AccessibleDescriptionRole).toString() == u"separator";
            item.menuItemType = separator ? QStyleOptionMenuItem::Separator : QStyleOptionMenuItem::Normal;
            item.checkType = QStyleOptionMenuItem::Exclusive;
            item.checked
                = m_combo && m_combo->currentIndex() == index.row() && m_combo->rootModelIndex() == index.parent();
            item.menuRect = option.rect;
            return item;
        }

        QPointer<QComboBox> m_combo;
        SharedStyle m_style;
    };

    // A drop-down's list is a window of its own whose panel the drop-down's style draws: the
    // surface's panel replaces it, and the surface's palette is given again each time it opens
    // (the drop-down resets it on some changes of its own). It watches that one window only.
    class DropDownWindowFilter final : public QObject {
    public:
        DropDownWindowFilter(QWidget* window, std::shared_ptr<const SurfaceColours> colours, SharedStyle style)
            : QObject(window)
            , m_colours(std::move(colours))
            , m_style(std::move(style))
        {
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
                m_style->drawPanel(&painter, window->rect());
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
            const int needed = widest + window->width() - view->viewport()->width();
            if (needed <= window->width())
                return;
            QRect frame = window->geometry();
            frame.setWidth(needed);
            if (const QScreen* screen = window->screen()) {
                const QRect available = screen->availableGeometry();
                if (frame.right() > available.right())
                    frame.moveRight(std::max(available.right(), available.left() + frame.width() - 1));
            }
            window->setGeometry(frame);
        }

        std::shared_ptr<const SurfaceColours> m_colours;
        SharedStyle m_style;
    };

    // One surface's look: its style, its colours, and the one application-wide watch that gives them
    // (and the surface's own stylers) to whatever belongs to the root as it is polished or joins it.
    class LookWatch final : public QObject {
    public:
        explicit LookWatch(QWidget* root)
            : QObject(root)
            , m_root(root)
            , m_colours(std::make_shared<SurfaceColours>())
        {
            setObjectName(u"surfaceLookWatch"_s);
            qApp->installEventFilter(this);
        }

        ~LookWatch() override { qApp->removeEventFilter(this); }

        static LookWatch* of(const QWidget* root)
        {
            for (QObject* child : root->children()) {
                if (auto* found = dynamic_cast<LookWatch*>(child))
                    return found;
            }
            return nullptr;
        }

        void setColours(const SurfaceColours& colours)
        {
            if (m_style && *m_colours == colours)
                return;
            *m_colours = colours;
            if (!m_style) {
                m_style = std::make_shared<SurfaceStyle>(m_colours);
                visitWithin(m_root);
                return;
            }
            for (QWidget* widget : m_root->findChildren<QWidget*>()) {
                if (SurfaceLook::isStyled(widget))
                    recolour(widget);
            }
        }

        void addStyler(std::function<void(QWidget*)> styler)
        {
            m_stylers.push_back(std::move(styler));
            const auto& added = m_stylers.back();
            for (QWidget* widget : m_root->findChildren<QWidget*>())
                added(widget);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const QEvent::Type type = event->type();
            if ((type != QEvent::Polish && type != QEvent::ParentChange) || !watched->isWidgetType())
                return false;
            auto* widget = static_cast<QWidget*>(watched);
            if (!belongs(widget))
                return false;
            // A widget built elsewhere joins with everything in it, polished there or not: a pane
            // that a factory makes before it is placed in the surface, say.
            if (type == QEvent::ParentChange)
                visitWithin(widget);
            visit(widget);
            return false;
        }

    private:
        // Below the root, across the popups' own windows (a context menu's parent is its field).
        bool belongs(const QWidget* widget) const
        {
            for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
                if (w == m_root)
                    return true;
            }
            return false;
        }

        void visitWithin(QWidget* parent)
        {
            for (QWidget* widget : parent->findChildren<QWidget*>())
                visit(widget);
        }

        void visit(QWidget* widget)
        {
            if (m_style)
                apply(widget);
            for (const auto& styler : m_stylers)
                styler(widget);
        }

        void apply(QWidget* widget)
        {
            if (SurfaceLook::isStyled(widget))
                return;
            if (qobject_cast<QMenu*>(widget) || qobject_cast<QScrollBar*>(widget) || qobject_cast<QToolButton*>(widget)
                || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QLineEdit*>(widget)) {
                widget->setStyle(m_style.get());
                widget->setAttribute(Qt::WA_Hover);
            } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                // The style first: a new one would otherwise bring back a delegate of its own.
                combo->setStyle(m_style.get());
                combo->setAttribute(Qt::WA_Hover);
                combo->setItemDelegate(new DropDownRowDelegate(combo, m_style));
                QWidget* window = combo->view()->window();
                if (window != combo->window() && !SurfaceLook::isStyled(window)) {
                    window->installEventFilter(new DropDownWindowFilter(window, m_colours, m_style));
                    keepStyle(window, m_style);
                }
            } else {
                return;
            }
            keepStyle(widget, m_style);
            recolour(widget);
        }

        void recolour(QWidget* widget)
        {
            const QPalette palette = m_colours->palette();
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                combo->view()->setPalette(palette);
                combo->view()->window()->setPalette(palette);
            } else if (qobject_cast<QMenu*>(widget) || qobject_cast<QScrollBar*>(widget)) {
                widget->setPalette(palette);
            }
            // A tool button keeps its own palette (its icon was tinted for it), and a field the one its
            // text is drawn in.
            widget->update();
        }

        QPointer<QWidget> m_root;
        std::shared_ptr<SurfaceColours> m_colours;
        SharedStyle m_style;
        std::vector<std::function<void(QWidget*)>> m_stylers;
    };

    LookWatch& lookOf(QWidget* root)
    {
        LookWatch* look = LookWatch::of(root);
        return look ? *look : *new LookWatch(root);
    }

} // namespace

namespace SurfaceLook {

    void follow(QWidget* root, const SurfaceColours& colours) { lookOf(root).setColours(colours); }

    void alsoStyle(QWidget* root, std::function<void(QWidget*)> styler) { lookOf(root).addStyler(std::move(styler)); }

    bool isStyled(const QWidget* widget) { return widget && widget->property(styledProperty).isValid(); }

} // namespace SurfaceLook

} // namespace bl
