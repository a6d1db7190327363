/*
 * Builds a scrolling column of four sections whose controls mirror two sources: the local settings
 * held by the preferences and the server settings held by the alert centre. User input goes out
 * through changeSettings or changeServerSettings, and the change signals of both sources lead back
 * to refresh, which writes the current values into the controls. The energy line has its own path,
 * from the gate's conditions to refreshEnergy. Showing the pane starts a load of the server
 * settings and hiding it cancels that load; while there are none, the controls that need them stay
 * hidden.
 */
#include "settings/notifications/notifications_pane.h"

#include "coordinator/environment/app_environment.h"
#include "core/records/alert_sound.h"
#include "core/records/alert_sound_player.h"
#include "platform/symbols.h"
#include "settings/common/form_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace {
    // Minutes since midnight: 22 * 60 = 1320 is 22:00 and 8 * 60 = 480 is 08:00, so the default
    // range runs across midnight. Both must be whole hours, or the pickers would have no entry for
    // them.
    constexpr qint64 quietStartDefault = 22 * 60;
    constexpr qint64 quietEndDefault = 8 * 60;

    // The text colour at 60% opacity, computed once from the palette given. A label that stores it
    // keeps that colour when the palette changes later.
    QColor secondary(const QPalette& palette)
    {
        QColor c = palette.color(QPalette::WindowText);
        c.setAlphaF(0.6f);
        return c;
    }

    QLabel* plainLabel(const QString& text, QWidget* parent)
    {
        auto* label = new QLabel(text, parent);
        // QLabel guesses the format by default and would render text that looks like markup; this
        // shows it literally.
        label->setTextFormat(Qt::PlainText);
        return label;
    }

    QLabel* caption(const QString& text, QWidget* parent)
    {
        QLabel* label = plainLabel(text, parent);
        label->setWordWrap(true);
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary(palette));
        label->setPalette(palette);
        return label;
    }

    // One grouped section: an optional header, a card of rows and an optional footer.
    struct Section {
        // The section's outer widget, which a build method returns; rows are added through the
        // layout beside it.
        QWidget* widget;
        QVBoxLayout* rows;
    };

    Section section(const QString& header, const QString& footer, QWidget* parent)
    {
        auto* made = new FormSection(header, parent);
        if (!footer.isEmpty())
            made->setFooter(footer);
        return { made, made->rows() };
    }

    // A row with a label on the leading side and a control on the trailing side.
    QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent)
    {
        return formRow(label, control, parent);
    }

    QComboBox* hourPicker(QWidget* parent)
    {
        // Entry data is the minute of the day as qint64, the form in which the settings store it:
        // index 7 reads "07:00" and holds 420.
        auto* picker = new QComboBox(parent);
        for (int hour = 0; hour < 24; ++hour)
            picker->addItem(QString::asprintf("%02d:00", hour), qint64(hour) * 60);
        picker->setFixedWidth(90);
        return picker;
    }

    // The entry for a stored minute; none when it is not a whole hour of the day.
    int hourIndex(const QComboBox* picker, std::optional<qint64> minute)
    {
        // findData gives -1 when nothing matches, and setting that index leaves the picker blank.
        // Minute 480 gives index 8, while 510 (08:30) gives -1.
        return minute ? picker->findData(*minute) : -1;
    }
} // namespace

NotificationsPane::NotificationsPane(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // Made without a parent because the scroll area takes ownership in setWidget. The column is
    // filled first, since QScrollArea expects the widget's layout to be in place by then.
    auto* content = new QWidget;
    QVBoxLayout* column = FormStyle::paneColumn(content);
    column->addWidget(buildDelivery());
    column->addWidget(buildQuietHours());
    column->addWidget(buildConnections());
    column->addWidget(buildEnergy());
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    // Connected once all sections exist, because refresh and refreshEnergy use the controls
    // without null checks. The two direct calls below fill in the first values.
    connect(&m_env.preferences(), &Preferences::settingsChanged, this, &NotificationsPane::refresh);
    connect(&m_env.alertCentre(), &AlertCentre::alertSettingsChanged, this, &NotificationsPane::refresh);
    connect(&m_env.gate(), &ActivityGate::conditionsChanged, this, &NotificationsPane::refreshEnergy);
    refresh();
    refreshEnergy();
}

NotificationsPane::~NotificationsPane() = default;

// Works from the strongest reason down: an explicit pause reason, then a cadence without an
// interval, then the interval in words with the power source after it.
QString NotificationsPane::alertCadenceStatus(const EnergyConditions& conditions)
{
    if (const std::optional<QString> reason = EnergyPolicy::pauseReason(conditions))
        return u"Paused — "_s + *reason;
    // The policy receives 300 as the base interval and may return another one, or none at all for
    // these conditions.
    const Cadence cadence = EnergyPolicy::alertPollCadence(conditions, Cadence::Duration(300));
    const std::optional<Cadence::Duration> interval = cadence.interval();
    if (!interval)
        return conditions.lowPowerMode ? u"Paused — Low Power Mode"_s : u"Paused to save power"_s;
    const auto seconds = qint64(interval->count());
    // From 120 up the value is shown in minutes, and integer division drops the rest: 119 reads
    // "every 119 seconds", 120 and 150 both read "every 2 minutes", and 300 reads "every 5
    // minutes". The threshold also avoids "1 minutes".
    const QString every = seconds > 119 ? u"every "_s + QString::number(seconds / 60) + u" minutes"_s
                                        : u"every "_s + QString::number(seconds) + u" seconds"_s;
    return every + u" · "_s + (conditions.onBattery ? u"on battery"_s : u"plugged in"_s);
}

void NotificationsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The coroutine gets a QPointer rather than this, so it can tell when the pane has been
    // destroyed before it runs.
    m_load.start([this](CancelToken token) { return appear(QPointer(this), std::move(token)); },
        u"notification settings load"_s);
}

void NotificationsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_load.cancel();
}

// Static, with its arguments taken by value, so the coroutine frame holds everything it needs
// across a suspension. Nothing touches the pane after the await; loaded settings reach the
// controls through alertSettingsChanged and refresh.
QCoro::Task<void> NotificationsPane::appear(QPointer<NotificationsPane> self, CancelToken token)
{
    if (!self || token.isCancelled())
        co_return;
    co_await self->m_env.alertCentre().loadAlertSettings();
}

QWidget* NotificationsPane::buildDelivery()
{
    const Section s = section(u"Delivery"_s,
        u"Notifications slide out of the notch and tuck away again. They arrive within about five minutes, and they "
        u"are a log you catch up on rather than an alarm — nothing is delivered while your computer is asleep."_s,
        this);

    m_banners = new SwitchBox(u"Show notifications in the notch"_s);
    // By the time clicked arrives the box has already flipped. It is put back to its old state so
    // that it shows the stored setting, and refresh flips it once the change is published. The
    // order matters: undoing the flip after the request could overwrite a refresh that came at
    // once. Since clicked does not fire for setChecked, refresh cannot trigger this handler.
    connect(m_banners, &QCheckBox::clicked, this, [this](bool on) {
        QSignalBlocker block(m_banners);
        m_banners->setChecked(!on);
        changeSettings([on](AppSettings& settings) { settings.alertBannersEnabled = on; });
    });
    s.rows->addWidget(m_banners);

    m_hideAfter = new QSpinBox;
    // Set before the connection below, because raising the minimum moves the spin box from 0 to 2
    // and emits valueChanged, which would be written as a user's choice.
    m_hideAfter->setRange(2, 15);
    m_hideAfter->setSingleStep(1);
    m_hideAfter->setSuffix(u"s"_s);
    connect(m_hideAfter, &QSpinBox::valueChanged, this, [this](int seconds) {
        changeSettings([seconds](AppSettings& settings) { settings.alertBannerSeconds = seconds; });
    });
    m_hideAfterRow = labelledRow(u"Hide after"_s, m_hideAfter, this);
    s.rows->addWidget(m_hideAfterRow);

    m_sound = new QComboBox;
    // The item data is the enum value as an int; refresh finds the current entry by the same int,
    // so the picker's order is free to change.
    for (AlertSound sound : allAlertSounds())
        m_sound->addItem(alertSoundTitle(sound), int(sound));
    // activated fires only for a user's choice, and also when the current entry is picked again,
    // so the same sound can be heard twice. The handler plays the picked sound itself instead of
    // reading the setting, which need not be updated yet.
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        const auto sound = AlertSound(m_sound->itemData(index).toInt());
        changeSettings([sound](AppSettings& settings) { settings.alertSound = sound; });
        // Choosing a sound plays it.
        m_env.sounds().play(sound);
    });
    m_soundRow = labelledRow(u"Sound"_s, m_sound, this);
    s.rows->addWidget(m_soundRow);

    m_soundDetailRow = new QWidget(this);
    auto* detailLine = new QHBoxLayout(m_soundDetailRow);
    detailLine->setContentsMargins(0, 0, 0, 0);
    m_soundDetail = caption({}, m_soundDetailRow);
    m_play = new QPushButton(u"Play"_s, m_soundDetailRow);
    m_play->setFont(m_soundDetail->font());
    // Reads the setting at the moment of the click, so it plays the stored sound.
    connect(m_play, &QPushButton::clicked, this,
        [this] { m_env.sounds().play(m_env.preferences().settings().alertSound); });
    detailLine->addWidget(m_soundDetail, 1);
    detailLine->addWidget(m_play);
    s.rows->addWidget(m_soundDetailRow);

    m_send = new SwitchBox(u"Send me notifications"_s);
    // Flips back and waits for refresh like the banner switch, but the request goes to the server
    // settings.
    connect(m_send, &QCheckBox::clicked, this, [this](bool on) {
        QSignalBlocker block(m_send);
        m_send->setChecked(!on);
        changeServerSettings([on](AlertSettings& settings) { settings.enabled = on; });
    });
    // The switch is its own row here, so hiding m_sendRow hides the switch itself.
    m_sendRow = m_send;
    s.rows->addWidget(m_send);
    return s.widget;
}

QWidget* NotificationsPane::buildQuietHours()
{
    const Section s = section({},
        u"Notifications raised during quiet hours still arrive — they just wait in the notch instead of sliding out."_s,
        this);
    m_quietSection = s.widget;

    m_quiet = new SwitchBox(u"Quiet hours"_s);
    connect(m_quiet, &QCheckBox::clicked, this, [this](bool on) {
        QSignalBlocker block(m_quiet);
        m_quiet->setChecked(!on);
        // Both ends are set or cleared together. The hours are not remembered: a range of 23:00 to
        // 07:00 that is switched off and on again comes back as 22:00 to 08:00.
        changeServerSettings([on](AlertSettings& settings) {
            settings.quietFromMinute = on ? std::optional(quietStartDefault) : std::nullopt;
            settings.quietToMinute = on ? std::optional(quietEndDefault) : std::nullopt;
        });
    });
    s.rows->addWidget(m_quiet);

    // One container for both pickers, so refresh can show or hide them in a single call.
    m_quietRows = new QWidget(this);
    auto* rows = new QVBoxLayout(m_quietRows);
    rows->setContentsMargins(0, 0, 0, 0);
    m_from = hourPicker(nullptr);
    m_until = hourPicker(nullptr);
    m_from->setAccessibleName(u"From"_s);
    m_until->setAccessibleName(u"Until"_s);
    rows->addWidget(labelledRow(u"From"_s, m_from, m_quietRows));
    rows->addWidget(labelledRow(u"Until"_s, m_until, m_quietRows));
    // Writes the start only; the end keeps its value because changeServerSettings edits a copy of
    // the whole record.
    connect(m_from, &QComboBox::activated, this, [this](int index) {
        const qint64 minute = m_from->itemData(index).toLongLong();
        changeServerSettings([minute](AlertSettings& settings) { settings.quietFromMinute = minute; });
    });
    connect(m_until, &QComboBox::activated, this, [this](int index) {
        const qint64 minute = m_until->itemData(index).toLongLong();
        changeServerSettings([minute](AlertSettings& settings) { settings.quietToMinute = minute; });
    });
    s.rows->addWidget(m_quietRows);
    return s.widget;
}

QWidget* NotificationsPane::buildConnections()
{
    const Section s = section({}, u"Each connection has its own list of notifications, in Connections."_s, this);
    auto* button = new QPushButton(u"Choose what each connection tells you"_s);
    button->setFlat(true);
    button->setIcon(Symbols::icon(u"link"_sym, palette().color(QPalette::WindowText), 14));
    button->setLayoutDirection(Qt::LeftToRight);
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(button);
    // The stretch takes up the free width and pushes the chevron to the trailing edge.
    line->addStretch(1);
    auto* chevron = new QLabel(row);
    chevron->setPixmap(Symbols::icon(u"chevron.right"_sym, secondary(palette()), 12).pixmap(12));
    line->addWidget(chevron);
    connect(button, &QPushButton::clicked, this, [this] { m_env.preferences().showPane(SettingsPane::connections); });
    m_connections = button;
    s.rows->addWidget(row);
    return s.widget;
}

QWidget* NotificationsPane::buildEnergy()
{
    const Section s = section(u"Energy"_s, {}, this);
    // Starts empty; the constructor's call to refreshEnergy gives it its first text.
    m_checking = plainLabel({}, this);
    QPalette palette = m_checking->palette();
    palette.setColor(QPalette::WindowText, secondary(palette));
    m_checking->setPalette(palette);
    s.rows->addWidget(labelledRow(u"Checking"_s, m_checking, this));
    return s.widget;
}

// Writes local settings first, then the server's if they are there. It can run at any time and any
// number of times, because it only reads the two sources and sends nothing back.
void NotificationsPane::refresh()
{
    const AppSettings& settings = m_env.preferences().settings();
    const bool banners = settings.alertBannersEnabled;
    {
        const QSignalBlocker b1(m_banners);
        // Needed because valueChanged also fires for setValue, so showing a value would otherwise
        // save it again. A stored value outside 2 to 15 is shown clamped, and the blocker keeps
        // the clamped number from being written.
        const QSignalBlocker b2(m_hideAfter);
        const QSignalBlocker b3(m_sound);
        m_banners->setChecked(banners);
        m_hideAfter->setValue(int(settings.alertBannerSeconds));
        m_sound->setCurrentIndex(m_sound->findData(int(settings.alertSound)));
    }
    m_hideAfterRow->setVisible(banners);
    m_soundRow->setVisible(banners);
    // With None chosen there is nothing to play or describe, so the row goes even while banners
    // are on.
    m_soundDetailRow->setVisible(banners && settings.alertSound != AlertSound::none);
    m_soundDetail->setText(alertSoundDetail(settings.alertSound));

    const std::optional<AlertSettings>& server = m_env.alertCentre().alertSettings();
    m_sendRow->setVisible(server.has_value());
    m_quietSection->setVisible(server.has_value());
    // The server controls keep their last values here, but the two lines above have just hidden
    // them.
    if (!server)
        return;
    const QSignalBlocker b4(m_send);
    const QSignalBlocker b5(m_quiet);
    const QSignalBlocker b6(m_from);
    const QSignalBlocker b7(m_until);
    m_send->setChecked(server->enabled);
    // The switch follows the start minute alone, while the picker rows need both ends.
    m_quiet->setChecked(server->quietFromMinute.has_value());
    m_quietRows->setVisible(server->quietFromMinute && server->quietToMinute);
    m_from->setCurrentIndex(hourIndex(m_from, server->quietFromMinute));
    m_until->setCurrentIndex(hourIndex(m_until, server->quietToMinute));
}

void NotificationsPane::refreshEnergy() { m_checking->setText(alertCadenceStatus(m_env.gate().conditions())); }

// Takes the function by value and passes it on, so it may run after the click handler has
// returned. Callers therefore capture plain values, not references to locals.
void NotificationsPane::changeSettings(std::function<void(AppSettings&)> change)
{
    m_env.preferences().updateSettingsTask(std::move(change));
}

void NotificationsPane::changeServerSettings(const std::function<void(AlertSettings&)>& change)
{
    // A copy of what the pane shows; the coordinator publishes it at once, so the next change
    // starts from it.
    std::optional<AlertSettings> copy = m_env.alertCentre().alertSettings();
    // Without loaded settings there is no record to edit, so the change is dropped.
    if (!copy)
        return;
    // The change runs at once on the copy, and then the whole record is sent, not just the edited
    // field. The save is spawned, so the handler does not wait for it.
    change(*copy);
    spawn(m_env.alertCentre().updateAlertSettings(*copy), u"notification settings save"_s);
}

} // namespace bl
