/*
 * Shows some of the app's settings as switches and steppers and writes the user's changes back
 * through the preferences. addToggle and addStepper take the setting as a pointer to member, and
 * each adds to m_shows a function that refreshes its control. showSettings runs these at the end
 * of construction and again on settingsChanged. The controls keep no value of their own: a click
 * reads the stored setting, works out the new one and passes it to write.
 */
#include "settings/general_pane.h"

#include "coordinator/environment/app_environment.h"
#include "settings/common/form_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

GeneralPane::GeneralPane(AppEnvironment& env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    setObjectName(u"generalPane"_s);
    QVBoxLayout* layout = FormStyle::paneColumn(this);

    auto* behaviour = new FormSection(u"Behaviour"_s, this);
    m_launchAtLogin = addToggle(behaviour, u"Launch at login"_s, &AppSettings::launchAtLogin);
    m_showMenuBarIcon = addToggle(behaviour, u"Show a tray icon"_s, &AppSettings::showMenuBarIcon);
    m_showInFullscreen = addToggle(behaviour, u"Show over full-screen apps"_s, &AppSettings::showInFullscreen);
    behaviour->setFooter(u"On a computer with a notch, that area is black in full screen anyway."_s);
    layout->addWidget(behaviour);

    auto* hover = new FormSection(u"Hover"_s, this);
    m_openAfter = addStepper(hover, u"Open after"_s, &AppSettings::hoverDwellMilliseconds, 0, 600, 20);
    m_closeAfter = addStepper(hover, u"Close after"_s, &AppSettings::collapseDelayMilliseconds, 100, 2000, 50);
    layout->addWidget(hover);
    layout->addStretch(1);

    connect(&m_env.preferences(), &Preferences::settingsChanged, this, &GeneralPane::showSettings);
    // The first fill comes after the controls are added, since it can refresh only what is already
    // in m_shows.
    showSettings();
}

QCheckBox* GeneralPane::addToggle(FormSection* section, const QString& title, bool AppSettings::*field)
{
    auto* box = new SwitchBox(title, section->card());
    section->addRow(box);
    // The box shows the coordinator's value; a click writes the opposite of what it showed.
    connect(box, &QCheckBox::clicked, this, [this, box, field] {
        // Qt has flipped the box by the time clicked arrives. With false stored, the click makes
        // `wanted` true, the box goes back to unchecked, and the refresh after the write checks
        // it. A change that is not stored therefore leaves the box showing the stored value.
        const bool wanted = !(m_env.preferences().settings().*field);
        box->setChecked(m_env.preferences().settings().*field);
        write([field, wanted](AppSettings& s) { s.*field = wanted; });
    });
    // setChecked does not emit clicked, so a refresh never writes a setting.
    m_shows.append([this, box, field] { box->setChecked(m_env.preferences().settings().*field); });
    return box;
}

GeneralPane::Stepper GeneralPane::addStepper(
    FormSection* section, const QString& title, qint64 AppSettings::*field, qint64 minimum, qint64 maximum, qint64 step)
{
    // The value sits beside its buttons, at the row's trailing end.
    auto* control = new QWidget;
    auto* controlLayout = new QHBoxLayout(control);
    controlLayout->setContentsMargins(0, 0, 0, 0);
    controlLayout->setSpacing(FormStyle::gapSmall);
    Stepper stepper;
    stepper.value = new QLabel(control);
    stepper.value->setObjectName(u"stepperValue"_s);
    stepper.value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for the widest value, so the buttons keep their place as it changes.
    stepper.value->setMinimumWidth(stepper.value->fontMetrics().horizontalAdvance(u"0000 ms"_s));
    stepper.value->setForegroundRole(QPalette::PlaceholderText);
    stepper.down = new QToolButton(control);
    stepper.down->setText(u"−"_s);
    stepper.down->setAccessibleName(title + u" down"_s);
    stepper.up = new QToolButton(control);
    stepper.up->setText(u"+"_s);
    stepper.up->setAccessibleName(title + u" up"_s);
    controlLayout->addWidget(stepper.value);
    controlLayout->addSpacing(FormStyle::gap);
    for (QToolButton* button : { stepper.down, stepper.up }) {
        button->setFixedSize(28, 24);
        controlLayout->addWidget(button);
    }
    section->addRow(title, control);

    // A click steps from the value shown, kept inside the stepper's range; a stored value outside
    // it shows as it is until the first click.
    const auto stepBy = [this, field, minimum, maximum](qint64 delta) {
        // With the range 0 to 600 and step 20, 590 goes up to 610 and is clamped to 600. A stored
        // 700 goes down to 680 and also ends at 600.
        const qint64 next = std::clamp(m_env.preferences().settings().*field + delta, minimum, maximum);
        // The new value is fixed at the click; the change assigns it and does not add the step
        // again.
        write([field, next](AppSettings& s) { s.*field = next; });
    };
    connect(stepper.down, &QToolButton::clicked, this, [stepBy, step] { stepBy(-step); });
    connect(stepper.up, &QToolButton::clicked, this, [stepBy, step] { stepBy(step); });
    // The stepper is captured by value: it holds only widget pointers, and the local one is gone
    // when this runs.
    m_shows.append([this, stepper, field, minimum, maximum] {
        const qint64 value = m_env.preferences().settings().*field;
        stepper.value->setText(u"%1 ms"_s.arg(value));
        // At a limit the button that would cross it is disabled. A stored value above the maximum
        // leaves only "down" enabled, one below the minimum only "up".
        stepper.down->setEnabled(value > minimum);
        stepper.up->setEnabled(value < maximum);
    });
    return stepper;
}

void GeneralPane::write(const std::function<void(AppSettings&)>& change) { m_env.preferences().updateSettings(change); }

void GeneralPane::showSettings()
{
    for (const auto& show : m_shows)
        show();
}

} // namespace bl
