/*
 * Builds one connection's row and the sheet in which its name is edited; neither calls the server
 * itself. A row is a snapshot: the constructor draws everything from its Inputs, clicks go
 * straight to the callbacks held there, and showTime() later moves the status text along with the
 * clock. The static helpers work out that text and how long it holds from the same stored time.
 * The sheet is either editing or saving: save() locks it and emits the name, and saveFailed()
 * unlocks it for another attempt.
 */
#include "settings/connections/connection_row.h"

#include "base/text.h"
#include "notch/panel/busy_indicator.h"
#include "platform/symbols.h"
#include "settings/common/pane_widgets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Abbreviated relative wording: "in 5 min." / "5 min. ago".
    QString relative(qint64 seconds)
    {
        // Negative seconds mean a time still ahead. Zero counts as past and reads "0 sec. ago".
        const bool future = seconds < 0;
        const qint64 s = future ? -seconds : seconds;
        QString amount;
        // Units are cut, not rounded: 119 seconds read "1 min.", 13 days "1 wk." and 360 days "12
        // mo.".
        if (s < 60)
            amount = u"%1 sec."_s.arg(s);
        else if (s < 3600)
            amount = u"%1 min."_s.arg(s / 60);
        else if (s < 86'400)
            amount = u"%1 hr."_s.arg(s / 3600);
        else if (s < 7 * 86'400)
            amount = (s / 86'400 == 1 ? u"%1 day"_s : u"%1 days"_s).arg(s / 86'400);
        else if (s < 30 * 86'400)
            amount = u"%1 wk."_s.arg(s / (7 * 86'400));
        else if (s < 365 * 86'400)
            amount = u"%1 mo."_s.arg(s / (30 * 86'400));
        else
            amount = u"%1 yr."_s.arg(s / (365 * 86'400));
        return future ? u"in "_s + amount : amount + u" ago"_s;
    }

} // namespace

// A time that fails a check gives nothing rather than a guess, and statusLine() then words the
// connection as not synced yet.
std::optional<QString> ConnectionRow::syncedText(const QString& time, const QDateTime& now)
{
    QDateTime date = QDateTime::fromString(time, Qt::ISODateWithMs);
    // A time zone is required: a bare local time is not a sync time the server writes.
    const bool zoned = time.endsWith(u'Z') || time.lastIndexOf(u'+') > 10 || time.lastIndexOf(u'-') > 10;
    // The date fills positions 0 to 9 and the T position 10, so a sign counts as a zone offset
    // only after 10; the hyphens inside the date, at 4 and 7, do not.
    if (!date.isValid() || !zoned || !time.contains(u'T'))
        return std::nullopt;
    // Measured from the sync time to now, so a past sync gives the positive number that relative()
    // words as "ago".
    return relative(date.secsTo(now));
}

// The pane sleeps for this long before it calls showTime() again. The result is at least 1 ms, so
// that loop cannot spin without waiting.
std::optional<std::chrono::milliseconds> ConnectionRow::statusLineLasts(
    const Integration& connection, const QDateTime& now)
{
    if (connection.status == u"auth_failed" || !connection.lastSyncedAt || !syncedText(*connection.lastSyncedAt, now))
        return std::nullopt;
    // syncedText() has already read this same string, so the date is valid here. The milliseconds
    // are kept because the text turns at an exact moment within a second.
    const qint64 ms = QDateTime::fromString(*connection.lastSyncedAt, Qt::ISODateWithMs).msecsTo(now);
    const qint64 span = std::abs(ms);
    const qint64 s = span / 1000;
    // The unit matches the one relative() shows, up to days. Weeks, months and years are whole
    // numbers of days there, so waking at each day's turn is sometimes early but not late. A sync
    // 320 s ago has a unit of 60 s and 20 s over: "5 min. ago" holds for 40 s more. A time 320 s
    // ahead holds for 20.001 s, after which 299 full seconds remain and it reads "in 4 min.".
    const qint64 unit = (s < 60 ? 1 : s < 3600 ? 60 : s < 86'400 ? 3600 : 86'400) * 1000;
    // Past, the amount shown grows when the time reaches the next whole unit; ahead (a skewed
    // clock), it shrinks once the time falls below the current one.
    return std::chrono::milliseconds(ms >= 0 ? unit - span % unit : span % unit + 1);
}

// A failed sign-in is looked at first: it hides the hint and the synced time even when a last sync
// is stored.
QString ConnectionRow::statusLine(const Integration& connection, const QDateTime& now)
{
    if (connection.status == u"auth_failed")
        return u"Stopped working — reconnect to start it again"_s;
    if (connection.lastSyncedAt) {
        if (const std::optional<QString> synced = syncedText(*connection.lastSyncedAt, now))
            return connection.credentialHint + u" · synced "_s + *synced;
    }
    return connection.credentialHint + u" · not synced yet"_s;
}

// Changed inputs need a new row, since nothing but the status text is updated later. The callbacks
// are called without a check, so each one whose control is shown must be set; an empty
// std::function would throw on the click.
ConnectionRow::ConnectionRow(Inputs inputs, QDateTime now, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
{
    setObjectName(u"connectionRow"_s);
    const Integration& connection = m_inputs.connection;
    auto* layout = PaneStyle::row(this, 11);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new AppIconView(m_inputs.app, 30, true, std::nullopt, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* label = new QLabel(connection.label, this);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(u"connectionLabel"_s);
    texts->addWidget(label);
    const bool failed = connection.status == u"auth_failed";
    // The colour is chosen once. showTime() replaces only the text, which fits because the stored
    // connection of a row does not change.
    m_status = failed ? PaneStyle::caption(statusLine(connection, now), PaneStyle::orange())
                      : PaneStyle::caption(statusLine(connection, now));
    m_status->setWordWrap(false);
    QFont callout = m_status->font();
    callout.setPixelSize(12);
    m_status->setFont(callout);
    texts->addWidget(m_status);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);

    if (failed) {
        m_reconnect = new QPushButton(this);
        m_reconnect->setDefault(true);
        if (m_inputs.isReconnecting) {
            // A push button sizes itself by its own text and icon and ignores a layout placed
            // inside it, so the minimum width is taken from that layout; otherwise the indicator
            // and its text would be cut off.
            auto* inner = PaneStyle::row(m_reconnect, 6);
            inner->setContentsMargins(8, 0, 8, 0);
            inner->addWidget(new BusyIndicator(m_reconnect));
            inner->addWidget(new QLabel(u"Waiting for the browser…"_s, m_reconnect));
            m_reconnect->setMinimumWidth(inner->sizeHint().width());
            // Disabled while waiting, so a click cannot start a second attempt for this
            // connection.
            m_reconnect->setEnabled(false);
        } else {
            m_reconnect->setText(u"Reconnect"_s);
        }
        connect(m_reconnect, &QPushButton::clicked, this, [this] { m_inputs.onReconnect(); });
        layout->addWidget(m_reconnect);
    }

    // Depends on whether there are notification types at all, not on how many are on: with all of
    // them off the toggle stays, with a struck bell, so they can be switched on again.
    if (m_inputs.hasNotifications) {
        const qint64 count = m_inputs.notificationCount;
        m_notifications = new QToolButton(this);
        m_notifications->setAutoRaise(true);
        m_notifications->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        const QColor tint
            = count < 1 ? palette().color(QPalette::PlaceholderText) : palette().color(QPalette::Highlight);
        m_notifications->setIcon(Symbols::icon(count < 1 ? u"bell.slash"_sym : u"bell.fill"_sym, tint, 14));
        const QString chevron = m_inputs.isShowingNotifications ? u"▴"_s : u"▾"_s;
        // Three enabled types with the list open read "3 ▴"; with none enabled only the chevron is
        // left.
        m_notifications->setText(count < 1 ? chevron : QString::number(count) + u" "_s + chevron);
        m_notifications->setToolTip(
            count < 1 ? u"No notifications from this"_s : QString::number(count) + u" notifications on"_s);
        m_notifications->setProperty("chevron", m_inputs.isShowingNotifications ? u"chevron.up"_s : u"chevron.down"_s);
        connect(m_notifications, &QToolButton::clicked, this, [this] { m_inputs.onToggleNotifications(); });
        layout->addWidget(m_notifications);
    }

    m_menu = new QToolButton(this);
    m_menu->setObjectName(u"actionsMenu"_s);
    m_menu->setAutoRaise(true);
    m_menu->setIcon(Symbols::icon(u"ellipsis.circle"_sym, palette().color(QPalette::WindowText), 16));
    m_menu->setPopupMode(QToolButton::InstantPopup);
    // The tool button does not take ownership in setMenu(), so the menu is made its child to be
    // deleted with it.
    auto* menu = new QMenu(m_menu);
    connect(menu->addAction(u"Rename…"_s), &QAction::triggered, this, [this] { m_inputs.onRename(); });
    menu->addSeparator();
    connect(menu->addAction(u"Disconnect"_s), &QAction::triggered, this, [this] { m_inputs.onRemove(); });
    m_menu->setMenu(menu);
    layout->addWidget(m_menu);
}

// Called on every tick of the pane's clock; an unchanged line is not set again, which spares the
// label a new layout.
void ConnectionRow::showTime(const QDateTime& now)
{
    const QString line = statusLine(m_inputs.connection, now);
    if (m_status->text() != line)
        m_status->setText(line);
}

RenameSheet::RenameSheet(const QString& name, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(u"renameSheet"_s);
    setWindowTitle(u"Rename connection"_s);
    setFixedWidth(300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto* title = new QLabel(u"Rename connection"_s, this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    layout->addWidget(title);
    m_field = new QLineEdit(name, this);
    m_field->setPlaceholderText(u"Name"_s);
    layout->addWidget(m_field);
    // Where a save the server did not take says so; Save then tries again.
    m_problem = PaneStyle::secondary(QString());
    m_problem->setObjectName(u"renameProblem"_s);
    m_problem->setWordWrap(true);
    // Takes no room in the layout until saveFailed() shows it.
    m_problem->hide();
    layout->addWidget(m_problem);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    // Keeps Save as the dialog's default button even while Cancel has the focus.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(u"Save"_s, this);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_field, &QLineEdit::textChanged, this, &RenameSheet::followState);
    // The signal fires only on later edits, so the state is set once by hand: a sheet opened with
    // a blank name starts with Save disabled.
    followState();
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &RenameSheet::save);
}

QString RenameSheet::name() const { return m_field->text(); }

bool RenameSheet::isBlank(const QString& name) { return trimmedBlanks(name).isEmpty(); }

// Return and Enter go through save() and its checks instead of QDialog's own handling, which would
// click the default button.
void RenameSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The one place that derives what is enabled from m_saving and the text; call it after changing
// m_saving. The field is read-only during a save, so the name on show stays the one that was sent.
void RenameSheet::followState()
{
    m_save->setEnabled(!m_saving && !isBlank(m_field->text()));
    m_field->setReadOnly(m_saving);
}

void RenameSheet::save()
{
    // Return reaches this method even when the button is disabled, so the conditions are tested
    // here too.
    if (m_saving || isBlank(m_field->text()))
        return;
    // Set before the signal goes out: a receiver that answers at once through saveFailed() would
    // otherwise have its reset overwritten.
    m_saving = true;
    followState();
    emit saved(m_field->text());
}

void RenameSheet::saveFailed(const QString& message)
{
    m_saving = false;
    m_problem->setText(u"The name was not saved. "_s + message);
    m_problem->show();
    m_save->setText(u"Try Again"_s);
    // Must come before setFocus(), because a disabled button cannot take the focus.
    followState();
    m_save->setFocus();
}

} // namespace bl
