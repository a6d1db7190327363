#include "settings/general_pane.h"

#include "coordinator/environment/app_environment.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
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
    auto* layout = new QVBoxLayout(this);

    auto* behaviour = new QGroupBox(u"Behaviour"_s, this);
    auto* behaviourForm = new QFormLayout(behaviour);
    m_launchAtLogin = addToggle(behaviourForm, u"Launch at login"_s, &AppSettings::launchAtLogin);
    m_showMenuBarIcon = addToggle(behaviourForm, u"Show a menu bar icon"_s, &AppSettings::showMenuBarIcon);
    m_showInFullscreen = addToggle(behaviourForm, u"Show over full-screen apps"_s, &AppSettings::showInFullscreen);
    auto* footer = new QLabel(u"On a computer with a notch, that area is black in full screen anyway."_s, behaviour);
    footer->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = footer->font();
    caption.setPixelSize(11);
    footer->setFont(caption);
    footer->setWordWrap(true);
    behaviourForm->addRow(footer);
    layout->addWidget(behaviour);

    auto* hover = new QGroupBox(u"Hover"_s, this);
    auto* hoverForm = new QFormLayout(hover);
    m_openAfter = addStepper(hoverForm, u"Open after"_s, &AppSettings::hoverDwellMilliseconds, 0, 600, 20);
    m_closeAfter = addStepper(hoverForm, u"Close after"_s, &AppSettings::collapseDelayMilliseconds, 100, 2000, 50);
    layout->addWidget(hover);
    layout->addStretch(1);

    connect(&m_env.preferences(), &Preferences::settingsChanged, this, &GeneralPane::showSettings);
    showSettings();
}

QCheckBox* GeneralPane::addToggle(QFormLayout* form, const QString& title, bool AppSettings::*field)
{
    auto* box = new QCheckBox(title, form->parentWidget());
    form->addRow(box);
    // The box shows the coordinator's value; a click writes the opposite of what it showed.
    connect(box, &QCheckBox::clicked, this, [this, box, field] {
        const bool wanted = !(m_env.preferences().settings().*field);
        box->setChecked(m_env.preferences().settings().*field);
        write([field, wanted](AppSettings& s) { s.*field = wanted; });
    });
    m_shows.append([this, box, field] { box->setChecked(m_env.preferences().settings().*field); });
    return box;
}

GeneralPane::Stepper GeneralPane::addStepper(
    QFormLayout* form, const QString& title, qint64 AppSettings::*field, qint64 minimum, qint64 maximum, qint64 step)
{
    auto* row = new QWidget(form->parentWidget());
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    Stepper stepper;
    stepper.value = new QLabel(row);
    stepper.down = new QToolButton(row);
    stepper.down->setText(u"−"_s);
    stepper.down->setAccessibleName(title + u" down"_s);
    stepper.up = new QToolButton(row);
    stepper.up->setText(u"+"_s);
    stepper.up->setAccessibleName(title + u" up"_s);
    rowLayout->addWidget(stepper.value);
    rowLayout->addStretch(1);
    rowLayout->addWidget(stepper.down);
    rowLayout->addWidget(stepper.up);
    form->addRow(title, row);

    // A click steps from the value shown, kept inside the stepper's range; a stored value outside
    // it shows as it is until the first click.
    const auto stepBy = [this, field, minimum, maximum](qint64 delta) {
        const qint64 next = std::clamp(m_env.preferences().settings().*field + delta, minimum, maximum);
        write([field, next](AppSettings& s) { s.*field = next; });
    };
    connect(stepper.down, &QToolButton::clicked, this, [stepBy, step] { stepBy(-step); });
    connect(stepper.up, &QToolButton::clicked, this, [stepBy, step] { stepBy(step); });
    m_shows.append([this, stepper, field, minimum, maximum] {
        const qint64 value = m_env.preferences().settings().*field;
        stepper.value->setText(u"%1 ms"_s.arg(value));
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
