/*
 * Turns notification types into rows with a toggle, an explanation and optional remarks, styled
 * for the notch panel or the settings window. alertTypeRowState works out what a row should say,
 * setRows compares the new states with those on show, and rebuild replaces all the widgets when
 * they differ. Toggles never keep a click: they go back to the given value and pass the wish to
 * the callback, whose owner answers with new rows. Notch colours are fixed from the theme, while
 * settings text mostly follows the window's palette.
 */
#include "panes/alerts/alert_type_rows.h"

#include "panes/common/plain_buttons.h"
#include "platform/fonts.h"
#include "platform/symbols.h"
#include "tiles/theme.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    QLabel* plainLabel(const QString& text, QWidget* parent)
    {
        // QLabel guesses the format by default, so a label containing markup would be rendered as
        // rich text; plain text shows it literally.
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        return label;
    }

    void colour(QLabel* label, const QColor& colour)
    {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }

    // The settings window's secondary text: its palette's role, so the label reads in whichever
    // scheme the window shows, whenever the rows were built.
    void quiet(QLabel* label) { label->setForegroundRole(QPalette::PlaceholderText); }

    // A type that is always on cannot be switched, but its name is no less to be read: the box's
    // text keeps the window's own colour, in whichever scheme the window shows.
    class ReadableWhileLocked : public QObject {
    public:
        // The button is the parent, so the filter lives exactly as long as the box it watches.
        explicit ReadableWhileLocked(QAbstractButton* button)
            : QObject(button)
            , m_button(button)
        {
            button->installEventFilter(this);
            sync();
        }

        bool eventFilter(QObject*, QEvent* event) override
        {
            // A new parent or a scheme change can bring other colours, so both events copy them
            // again. Returning false lets the button handle the event as usual.
            if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
                sync();
            return false;
        }

    private:
        // Copies the parent's active colours into the button's disabled group for the three text
        // roles, so a disabled box reads like an enabled one. The comparison matters: setPalette
        // sends another PaletteChange to the filter, and without the check the two would call each
        // other endlessly.
        void sync()
        {
            const QWidget* parent = m_button->parentWidget();
            const QPalette from = parent ? parent->palette() : QPalette();
            QPalette palette = m_button->palette();
            bool changed = false;
            for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::ButtonText, QPalette::Text }) {
                const QColor shown = from.color(QPalette::Active, role);
                if (palette.color(QPalette::Disabled, role) != shown) {
                    palette.setColor(QPalette::Disabled, role, shown);
                    changed = true;
                }
            }
            if (changed)
                m_button->setPalette(palette); // comes back here once, finding nothing to change
        }

        QAbstractButton* m_button;
    };
} // namespace

// A subscription's choice beats the type's default: one with enabled false turns the row off even
// if defaultEnabled is true. The note depends only on the missing figure, so a threshold type
// without a subscription can show as on and still carry it. The always-on remark is for settings
// alone; the notch only dims the title.
AlertTypeRowState alertTypeRowState(
    const AlertDefinition& definition, const std::optional<AlertSubscription>& subscription, AlertTypeListStyle style)
{
    AlertTypeRowState out;
    out.typeId = definition.id;
    out.label = definition.label;
    out.methodology = definition.methodology;
    out.isOn = subscription ? subscription->enabled : definition.defaultEnabled;
    out.isEnabled = definition.userConfigurable;
    out.showsAlwaysOn = style == AlertTypeListStyle::settings && !definition.userConfigurable;
    if (definition.kind == u"threshold"_s && !(subscription && subscription->threshold)) {
        out.note = style == AlertTypeListStyle::notch ? u"Set a figure in Notification Settings to use this."_s
                                                      : u"Needs a figure before it can notify you."_s;
    }
    return out;
}

QString noAlertTypesText() { return u"This app doesn't send notifications yet."_s; }

// Building at once puts the "no types" line on show until setRows brings something else.
AlertTypeRowsView::AlertTypeRowsView(AlertTypeListStyle style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(m_style == AlertTypeListStyle::notch ? 12 : 10);
    rebuild();
}

void AlertTypeRowsView::setRows(const QList<AlertTypeRowState>& rows)
{
    if (m_built && rows == m_rows)
        return;
    m_rows = rows;
    rebuild();
}

QAbstractButton* AlertTypeRowsView::toggle(const QString& typeId) const
{
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        if (button->property("typeId").toString() == typeId)
            return button;
    return nullptr;
}

// Only the settings rows need this, as notch colours do not come from the palette. The empty line
// is left alone too, since its colour is a palette role that the label looks up when it paints.
void AlertTypeRowsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Built before it joins the settings window, its symbols were tinted in the application's
    // colours: tinted again in the window's.
    if (event->type() == QEvent::PaletteChange && m_style == AlertTypeListStyle::settings && m_built
        && !m_rows.isEmpty())
        rebuild();
}

void AlertTypeRowsView::rebuild()
{
    m_built = true;
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: the toggle being clicked may be what asked for new rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget it holds, so
        // deleting it at once does not touch the widget.
        delete item;
    }
    const bool notch = m_style == AlertTypeListStyle::notch;
    if (m_rows.isEmpty()) {
        QLabel* empty = plainLabel(noAlertTypesText(), this);
        empty->setFont(notch ? Fonts::system(11.5) : Fonts::system(13));
        if (notch)
            colour(empty, NotchTheme::textSecondary());
        else
            quiet(empty);
        m_layout->addWidget(empty);
        return;
    }
    for (const AlertTypeRowState& row : std::as_const(m_rows)) {
        auto* box = new QWidget(this);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(notch ? 2 : 3);

        QAbstractButton* toggle = nullptr;
        if (notch) {
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            QLabel* title = plainLabel(row.label, box);
            title->setFont(Fonts::system(12));
            colour(title, row.isEnabled ? NotchTheme::textPrimary() : NotchTheme::textTertiary());
            auto* sw = new MiniSwitch(box);
            sw->setAccessibleName(row.label);
            line->addWidget(title, 1);
            line->addWidget(sw, 0, Qt::AlignVCenter);
            column->addLayout(line);
            toggle = sw;
        } else {
            auto* check = new QCheckBox(row.label, box);
            if (!row.isEnabled)
                new ReadableWhileLocked(check);
            column->addWidget(check);
            toggle = check;
        }
        toggle->setProperty("typeId", row.typeId);
        toggle->setChecked(row.isOn);
        toggle->setEnabled(row.isEnabled);
        const QString typeId = row.typeId;
        // The toggle shows the coordinator's value, not the click: put it back and report the wish.
        connect(toggle, &QAbstractButton::clicked, this, [this, toggle, typeId](bool checked) {
            toggle->setChecked(!checked);
            if (m_onToggle)
                m_onToggle(typeId, checked);
        });

        QLabel* methodology = plainLabel(row.methodology, box);
        methodology->setFont(notch ? Fonts::system(10.5) : Fonts::system(11));
        if (notch)
            colour(methodology, NotchTheme::textTertiary());
        else
            quiet(methodology);
        column->addWidget(methodology);

        if (row.showsAlwaysOn) {
            auto* always = new QWidget(box);
            auto* line = new QHBoxLayout(always);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(4);
            auto* lock = new QLabel(always);
            // The lock's colour is fixed in the pixmap here, unlike the text beside it, which is
            // why changeEvent has to rebuild the rows when the palette changes.
            lock->setPixmap(Symbols::icon(u"lock"_sym, palette().color(QPalette::PlaceholderText), 10).pixmap(10, 10));
            QLabel* text = plainLabel(u"Always on"_s, always);
            text->setFont(Fonts::system(10));
            quiet(text);
            line->addWidget(lock);
            line->addWidget(text, 1);
            column->addWidget(always);
        }
        if (row.note) {
            QLabel* note = plainLabel(*row.note, box);
            note->setFont(notch ? Fonts::system(10.5) : Fonts::system(11));
            colour(note, notch ? NotchTheme::warning() : QColor(255, 149, 0));
            column->addWidget(note);
        }
        m_layout->addWidget(box);
    }
}

} // namespace bl
