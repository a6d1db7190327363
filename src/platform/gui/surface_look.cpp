#include "platform/gui/surface_look.h"

#include "platform/gui/surface_style.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Set on what a surface styled: the style it draws with, which it keeps alive for as long as
    // the widget lives (a style sheet's wrapper around it is dropped only in the widget's destructor).
    constexpr const char* styledProperty = "bl_surfaceLook";

    using SharedStyle = std::shared_ptr<SurfaceStyle>;

    // What a window manager's title bar gives its buttons and margins beside the title.
    constexpr int titleBarRoom = 150;
    // A message box's air, as the surfaces' own dialogs have it.
    constexpr int dialogMargin = 16;
    constexpr int dialogSpacing = 10;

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
            } else if (event->type() == QEvent::Hide) {
                leaveUnlessUnder(qobject_cast<QWidget*>(window->parentWidget()));
            } else if (event->type() == QEvent::Paint) {
                QPainter painter(window);
                m_style->drawPanel(&painter, window->rect());
                return true;
            }
            return false;
        }

    private:
        // The list took the pointer while it was open: the drop-down missed the pointer's leaving,
        // and would keep its hover fill until the pointer passed over it again.
        static void leaveUnlessUnder(QWidget* combo)
        {
            if (!combo || !combo->testAttribute(Qt::WA_UnderMouse))
                return;
            if (!combo->rect().contains(combo->mapFromGlobal(QCursor::pos()))) {
                combo->setAttribute(Qt::WA_UnderMouse, false);
                combo->update();
            }
        }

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
    // to whatever belongs to the root as it is polished or joins it, and finishes its dialogs and
    // tooltips as they show.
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

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            const QEvent::Type type = event->type();
            if ((type != QEvent::Polish && type != QEvent::ParentChange && type != QEvent::Show)
                || !watched->isWidgetType())
                return false;
            auto* widget = static_cast<QWidget*>(watched);
            if (type == QEvent::Show && !(widget->isWindow() && (isDialog(widget) || isToolTip(widget))))
                return false;
            if (!belongs(widget))
                return false;
            // A dialog or a tooltip may join while it is being made, before it is whole (a message box
            // as a plain dialog, a tooltip before it takes the application's tooltip colours): it is
            // finished as it shows, before it lays itself out.
            if (type == QEvent::Show) {
                if (m_style) {
                    apply(widget);
                    recolour(widget);
                    if (isDialog(widget))
                        dress(widget);
                }
                return false;
            }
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
        }

        void apply(QWidget* widget)
        {
            if (SurfaceLook::isStyled(widget))
                return;
            if (qobject_cast<QMenu*>(widget) || qobject_cast<QScrollBar*>(widget) || qobject_cast<QToolButton*>(widget)
                || qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QLineEdit*>(widget)
                || qobject_cast<QCheckBox*>(widget) || qobject_cast<QPushButton*>(widget) || isToolTip(widget)) {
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
            } else if (!isDialog(widget)) {
                return;
            }
            keepStyle(widget, m_style);
            recolour(widget);
        }

        // A window of its own that the surface opens: a confirmation, an input, a file chooser.
        static bool isDialog(const QWidget* widget)
        {
            return widget->isWindow() && (widget->windowType() == Qt::Dialog || widget->windowType() == Qt::Sheet);
        }

        static bool isToolTip(const QWidget* widget) { return widget->windowType() == Qt::ToolTip; }

        // A dialog draws its own frame and a message box's icon with the surface's style; what it
        // holds takes the style only where it is a kind `apply` styles. A message box's button that
        // removes or ends something is drawn in red, as the surface's own are, and its question is set
        // apart as its title.
        void dress(QWidget* dialog)
        {
            dialog->setStyle(m_style.get());
            // A dialog is as often answered with the keyboard: the button Return presses shows its
            // focus from the start, not only after a Tab.
            dialog->setAttribute(Qt::WA_KeyboardFocusChange);
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box)
                return;
            for (QAbstractButton* button : box->buttons())
                button->setProperty("destructive", box->buttonRole(button) == QMessageBox::DestructiveRole);
            if (box->icon() != QMessageBox::NoIcon)
                box->setIcon(box->icon());
            // Without a symbol, the words start at the box's margin, as its buttons end at it: no indent
            // before them (the box's layout makes room for one with a spacer beside the words).
            if (auto* grid = qobject_cast<QGridLayout*>(box->layout()); grid && box->iconPixmap().isNull()) {
                for (int i = 0; i < grid->count(); ++i) {
                    if (QSpacerItem* indent = grid->itemAt(i)->spacerItem(); indent && indent->sizeHint().height() <= 1)
                        indent->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
                }
                grid->setHorizontalSpacing(0);
                grid->setVerticalSpacing(dialogSpacing);
                grid->setContentsMargins(dialogMargin, dialogMargin, dialogMargin, dialogMargin);
                grid->invalidate();
            }
            for (const char* name : { "qt_msgbox_label", "qt_msgbox_informativelabel" }) {
                if (auto* label = box->findChild<QLabel*>(QString::fromLatin1(name))) {
                    label->setIndent(0);
                    label->setContentsMargins(0, 0, 0, 0);
                }
            }
            fitTitle(box);
        }

        // The box is wide enough that a window manager's title bar shows the whole of its title beside
        // its buttons (the box sizes itself to its contents as it shows, the label among them).
        static void fitTitle(QMessageBox* box)
        {
            auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s);
            if (!label)
                return;
            QFont title = label->font();
            title.setWeight(QFont::DemiBold);
            label->setFont(title);
            QFont bar = box->font();
            bar.setWeight(QFont::Bold);
            if (bar.pixelSize() > 0)
                bar.setPixelSize(bar.pixelSize() + 1);
            else
                bar.setPointSizeF(bar.pointSizeF() + 1);
            const int needed = QFontMetrics(bar).horizontalAdvance(box->windowTitle()) + titleBarRoom;
            const QMargins margins = box->layout() ? box->layout()->contentsMargins() : QMargins();
            label->setMinimumWidth(std::max(label->minimumWidth(), needed - margins.left() - margins.right()));
        }

        void recolour(QWidget* widget)
        {
            const QPalette palette = m_colours->palette();
            if (auto* combo = qobject_cast<QComboBox*>(widget)) {
                combo->view()->setPalette(palette);
                combo->view()->window()->setPalette(palette);
            } else if (qobject_cast<QMenu*>(widget) || qobject_cast<QScrollBar*>(widget) || isToolTip(widget)) {
                widget->setPalette(palette);
            } else if (isDialog(widget)) {
                // A window of its own takes the application's colours, not its parent's.
                widget->setPalette(m_root->palette());
            }
            // A tool button keeps its own palette (its icon was tinted for it), a field the one its
            // text is drawn in, and a push button or a check box the one of the window it is in.
            widget->update();
        }

        QPointer<QWidget> m_root;
        std::shared_ptr<SurfaceColours> m_colours;
        SharedStyle m_style;
    };

    LookWatch& lookOf(QWidget* root)
    {
        LookWatch* look = LookWatch::of(root);
        return look ? *look : *new LookWatch(root);
    }

} // namespace

namespace SurfaceLook {

    void follow(QWidget* root, const SurfaceColours& colours) { lookOf(root).setColours(colours); }

    bool isStyled(const QWidget* widget) { return widget && widget->property(styledProperty).isValid(); }

} // namespace SurfaceLook

} // namespace bl
