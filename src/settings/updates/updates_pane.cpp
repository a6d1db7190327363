/*
 * Shows the installed version, a switch for automatic checks, and the update controller's state
 * with a button for the next step. The constructor builds the version section once and leaves an
 * empty form for updates; showState() fills that form at the end of construction and refills it at
 * each stateChanged. A click starts a task on the controller, and what the task changes reaches
 * the screen only through that signal. The free functions in updates_pane turn versions, sizes and
 * times into text and build sample states; the current time and the host addresses are passed in
 * to them.
 */
#include "settings/updates/updates_pane.h"

#include "base/task.h"
#include "coordinator/base_urls.h"
#include "coordinator/environment/app_environment.h"
#include "platform/symbols.h"
#include "platform/url_opener.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "updater/update_controller.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace updates_pane {

    namespace {

        // A missing key, a value of another JSON type and an empty string all give the dash, so
        // the caller never gets an empty text. A build written as the number 152 instead of the
        // text "152" therefore shows as a dash.
        QString infoText(const QString& installFolder, QStringView key)
        {
            const QJsonValue value = BaseURLs::readInfo(installFolder).value(key);
            return value.isString() && !value.toString().isEmpty() ? value.toString() : u"—"_s;
        }

        QString plural(qint64 n, const QString& unit)
        {
            return QString::number(n) + u' ' + unit + (n == 1 ? QString() : u"s"_s);
        }

    } // namespace

    QString installedVersionString(const QString& installFolder)
    {
        return infoText(installFolder, u"CFBundleShortVersionString");
    }

    QString installedBuildString(const QString& installFolder) { return infoText(installFolder, u"CFBundleVersion"); }

    // Rounds to one decimal and drops a final ".0": 18'432'000 bytes give "18.4 MB" and 20'000'000
    // give "20 MB". Anything under about 50'000 bytes comes out as "0 MB".
    QString byteCount(qint64 bytes)
    {
        const double megabytes = double(bytes) / 1'000'000.0;
        // The locale is fixed to English because the test below looks for a point; a locale with a
        // decimal comma would leave "20,0" as it is.
        QString text = QLocale(QLocale::English).toString(megabytes, 'f', 1);
        if (text.endsWith(u".0"_s))
            text.chop(2);
        return text + u" MB"_s;
    }

    // Picks the largest unit that fits and cuts the rest off, never rounding up: 180 seconds
    // before `now` is "3 minutes ago", 13 days is "1 week ago" and 364 days is "12 months ago".
    // The branches run from small to large, and each relies on the ones before it having taken the
    // shorter spans.
    QString relativeTime(const QDateTime& date, const QDateTime& now)
    {
        // Positive when `date` lies before `now`. An invalid date on either side makes secsTo()
        // return 0, which reads as "now".
        const qint64 seconds = date.secsTo(now);
        const bool past = seconds >= 0;
        const qint64 s = past ? seconds : -seconds;
        if (s < 1)
            return u"now"_s;
        QString amount;
        if (s < 60)
            amount = plural(s, u"second"_s);
        else if (s < 3600)
            amount = plural(s / 60, u"minute"_s);
        else if (s < 86'400)
            amount = plural(s / 3600, u"hour"_s);
        else if (s < 2 * 86'400)
            return past ? u"yesterday"_s : u"tomorrow"_s;
        else if (s < 7 * 86'400)
            amount = plural(s / 86'400, u"day"_s);
        else if (s < 30 * 86'400)
            amount = plural(s / (7 * 86'400), u"week"_s);
        else if (s < 365 * 86'400)
            amount = plural(s / (30 * 86'400), u"month"_s);
        else
            amount = plural(s / (365 * 86'400), u"year"_s);
        return past ? amount + u" ago"_s : u"in "_s + amount;
    }

    // The manifest is the same on each call except for the two hosts, which decide the download
    // and release notes addresses.
    LatestManifest sampleLatestManifest(const QUrl& assetsBase, const QUrl& siteBase)
    {
        LatestManifest m;
        m.version = u"0.4.0"_s;
        m.build = 152;
        m.tag = u"mac-v0.4.0"_s;
        m.publishedAt = u"2026-10-15T09:00:00Z"_s;
        m.platform = u"darwin-arm64"_s;
        m.minimumSystemVersion = u"14.0"_s;
        m.filename = u"Brightledger-0.4.0-arm64.dmg"_s;
        // QUrl::resolved() replaces whatever follows the last slash of the base path. A base path
        // of "/files/" gives "/files/desktop/0.4.0/…", while "/files" would lose its "files" part.
        m.url = assetsBase.resolved(QUrl(u"desktop/0.4.0/"_s + m.filename));
        m.size = 18'432'000;
        m.sha256 = QString(64, u'a');
        QUrl notes = siteBase.resolved(QUrl(u"changelog"_s));
        notes.setFragment(u"v0-4-0"_s);
        m.notes = notes;
        m.mandatory = false;
        return m;
    }

    // The match is exact and case-sensitive. "available" and "chip" give the same state, and the
    // states that carry a release all share one sample manifest.
    std::optional<UpdateState> debugUpdateState(
        const QString& value, const QDateTime& now, const QUrl& assetsBase, const QUrl& siteBase)
    {
        const LatestManifest sample = sampleLatestManifest(assetsBase, siteBase);
        if (value == u"available" || value == u"chip")
            return UpdateState::available(sample);
        if (value == u"downloading")
            return UpdateState::downloading(sample, 0.42);
        if (value == u"verifying")
            return UpdateState::verifying(sample);
        if (value == u"ready")
            return UpdateState::readyToInstall(sample, u"/dev/null"_s);
        if (value == u"installing")
            return UpdateState::installing(sample);
        // Dated 180 seconds before `now`, so relativeTime() with the same `now` reads "3 minutes
        // ago".
        if (value == u"uptodate")
            return UpdateState::upToDate(now.addSecs(-180));
        if (value == u"failed")
            return UpdateState::failed(u"The download did not match what the update server described. Try again."_s);
        return std::nullopt;
    }

} // namespace updates_pane

// Uses the environment's own controller; all the building is done in the constructor below.
UpdatesPane::UpdatesPane(AppEnvironment& env, QWidget* parent)
    : UpdatesPane(env, env.updates(), parent)
{
}

// Both references are kept and used by later clicks and redraws, so the environment and the
// controller must outlive the pane.
UpdatesPane::UpdatesPane(AppEnvironment& env, UpdateController& updates, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_updates(updates)
{
    setObjectName(u"updatesPane"_s);
    QVBoxLayout* layout = FormStyle::paneColumn(this);

    auto* version = new FormSection(u"Version"_s, this, FormSection::Rows::form);
    QFormLayout* versionForm = version->form();
    // Reads as version and then build in brackets, such as "0.4.0 (152)"; either part can be the
    // dash on its own.
    const QString installed = updates_pane::installedVersionString(env.installFolder()) + u" ("_s
        + updates_pane::installedBuildString(env.installFolder()) + u")"_s;
    auto* installedLabel = new QLabel(installed, version->card());
    installedLabel->setObjectName(u"installed"_s);
    installedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    installedLabel->setMinimumHeight(FormStyle::rowHeight);
    installedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_installed = installedLabel;
    versionForm->addRow(u"Installed"_s, installedLabel);
    m_automatic = new SwitchBox(u"Check automatically"_s, version->card());
    m_automatic->setChecked(m_env.preferences().settings().checkForUpdatesAutomatically);
    // clicked is sent for a click but not for setChecked(), so the corrections made here and in
    // the settingsChanged handler below don't write the setting again.
    connect(m_automatic, &QCheckBox::clicked, this, [this](bool on) {
        m_env.preferences().updateSettingsTask(
            [on](AppSettings& settings) { settings.checkForUpdatesAutomatically = on; });
        // The switch shows the coordinator's value once it has it.
        m_automatic->setChecked(m_env.preferences().settings().checkForUpdatesAutomatically);
    });
    // Keeps the switch right when the setting is changed from elsewhere, or when the write above
    // takes effect after its handler has returned.
    connect(&m_env.preferences(), &Preferences::settingsChanged, this,
        [this] { m_automatic->setChecked(m_env.preferences().settings().checkForUpdatesAutomatically); });
    versionForm->addRow(m_automatic);
    FormStyle::evenLabels(versionForm);
    layout->addWidget(version);

    auto* section = new FormSection(u"Updates"_s, this, FormSection::Rows::form);
    // Must be set before the first showState(), which works on this form without a null check.
    m_updatesForm = section->form();
    layout->addWidget(section);
    layout->addStretch(1);

    connect(&m_updates, &UpdateController::stateChanged, this, &UpdatesPane::showState);
    // The signal only reports later changes, so the state at construction has to be drawn here.
    showState();
}

QString UpdatesPane::installedText() const { return qobject_cast<QLabel*>(m_installed)->text(); }

// Reads the rows back from the live widgets instead of from the state, so the result is what the
// form really holds. A row's texts are joined with " | ", the row's own widget first and then its
// descendants.
QList<std::pair<QString, QString>> UpdatesPane::updateRows() const
{
    const auto text = [](const QLayoutItem* item) -> QString {
        if (!item || !item->widget())
            return {};
        QStringList parts;
        QList<QWidget*> widgets { item->widget() };
        widgets += item->widget()->findChildren<QWidget*>();
        for (const QWidget* w : widgets) {
            // A progress bar is given as value and maximum, so a download at 0.42 reads
            // "420/1000". A bar whose maximum is 0 is a busy indicator with no amount to report
            // and is left out.
            if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
                parts.append(l->text());
            else if (const auto* b = qobject_cast<const QPushButton*>(w))
                parts.append(b->text());
            else if (const auto* p = qobject_cast<const QProgressBar*>(w); p && p->maximum() > 0)
                parts.append(QString::number(p->value()) + u"/"_s + QString::number(p->maximum()));
        }
        return parts.join(u" | "_s);
    };
    QList<std::pair<QString, QString>> rows;
    for (int row = 0; row < m_updatesForm->rowCount(); ++row) {
        // A row added without a label has one item across both columns; its label then comes out
        // empty and its content is read from the spanning item.
        const QLayoutItem* span = m_updatesForm->itemAt(row, QFormLayout::SpanningRole);
        rows.append({ text(m_updatesForm->itemAt(row, QFormLayout::LabelRole)),
            span ? text(span) : text(m_updatesForm->itemAt(row, QFormLayout::FieldRole)) });
    }
    return rows;
}

// Rebuilds the whole section instead of adjusting it, so no widget from an earlier state can
// linger. Pointers to widgets in these rows, actionButton() included, are good only until the next
// call.
void UpdatesPane::showState()
{
    // removeRow() also deletes the row's widgets, the action button among them.
    while (m_updatesForm->rowCount() > 0)
        m_updatesForm->removeRow(0);
    // The pointer would otherwise dangle, and states without a button (checking, downloading,
    // verifying, installing) rely on it being null.
    m_action = nullptr;

    // Stores the new button in m_action as well as returning it. The connect() calls below use
    // m_action, so they must come after the row that creates the button.
    const auto button = [this](const QString& title, bool prominent) {
        m_action = new QPushButton(title);
        m_action->setDefault(prominent);
        m_action->setAutoDefault(false);
        return m_action;
    };
    // Lines the widgets up at the right behind a stretch. Despite its name, the last argument adds
    // a fixed gap before the last widget, not a stretch.
    const auto hstack = [](std::initializer_list<QWidget*> items, int spacing, bool stretchBeforeLast) {
        // A row's content sits at its trailing end, as every row of the form has it.
        auto* host = new QWidget;
        host->setMinimumHeight(FormStyle::rowHeight);
        auto* row = PaneStyle::row(host, spacing);
        row->addStretch(1);
        const qsizetype count = qsizetype(items.size());
        qsizetype index = 0;
        for (QWidget* item : items) {
            if (stretchBeforeLast && index == count - 1)
                row->addSpacing(FormStyle::gap);
            row->addWidget(item);
            ++index;
        }
        return host;
    };
    // The release row shared by the states that carry a manifest: version, size and, when the
    // manifest has notes, a link to them.
    const auto card = [this](const LatestManifest& manifest) {
        auto* versionLabel = new QLabel(u"Version "_s + manifest.version);
        // The version comes from the manifest; QLabel would by default render text that looks like
        // markup as rich text.
        versionLabel->setTextFormat(Qt::PlainText);
        QLabel* size = PaneStyle::secondary(updates_pane::byteCount(manifest.size));
        auto* host = new QWidget;
        host->setMinimumHeight(FormStyle::rowHeight);
        auto* line = PaneStyle::row(host, 10);
        line->addStretch(1);
        line->addWidget(versionLabel);
        line->addWidget(size);
        if (manifest.notes) {
            auto* link = new QPushButton(u"Release notes"_s, host);
            link->setObjectName(u"releaseNotes"_s);
            link->setFlat(true);
            // Copied because the manifest belongs to a local of showState(), while the link can be
            // clicked long after that has returned.
            const QUrl notes = *manifest.notes;
            connect(link, &QPushButton::clicked, this, [this, notes] { m_env.urlOpener().open(notes); });
            host->layout()->addWidget(link);
        }
        return host;
    };
    // Pushes a single widget to the right. The Maximum policy stops it growing past its size hint,
    // so the stretch takes the spare width.
    const auto trailing = [](QWidget* content) {
        auto* host = new QWidget;
        host->setMinimumHeight(FormStyle::rowHeight);
        auto* row = PaneStyle::row(host, 0);
        row->addStretch(1);
        content->setParent(host);
        content->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        row->addWidget(content);
        return host;
    };
    // Shared by "Check now" and "Try again". Each connection stores its own copy, since this local
    // is gone by the time of a click.
    const auto check = [this] { spawn(m_updates.checkForUpdate(true), u"update check"_s); };

    // A copy, so the manifest and message read below stay valid even if the controller moves on.
    const UpdateState state = m_updates.state();
    // The branches are chosen at compile time because the alternatives have different members:
    // only some have a manifest, and `fraction` is read for Downloading alone. An alternative
    // added later without its own branch lands in the outer else, where it fails to compile
    // without a manifest and shows as "Installing…" with one.
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, UpdateState::Idle>) {
                m_updatesForm->addRow(u"Status"_s, hstack({ button(u"Check now"_s, false) }, 0, false));
                connect(m_action, &QPushButton::clicked, this, check);
            } else if constexpr (std::is_same_v<S, UpdateState::Checking>) {
                m_updatesForm->addRow(u"Status"_s, trailing(PaneStyle::progressLine(u"Checking for updates…"_s)));
            } else if constexpr (std::is_same_v<S, UpdateState::UpToDate>) {
                auto* text = new QLabel(u"Bright Ledger is up to date."_s);
                m_updatesForm->addRow(u"Status"_s, hstack({ text, button(u"Check now"_s, false) }, 10, true));
                connect(m_action, &QPushButton::clicked, this, check);
                // Worked out when the row is drawn; the text stays as it is until the next redraw.
                auto* checked = new QLabel(updates_pane::relativeTime(s.checkedAt, m_env.clock().now()));
                checked->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                checked->setForegroundRole(QPalette::PlaceholderText);
                m_updatesForm->addRow(u"Last checked"_s, checked);
            } else if constexpr (std::is_same_v<S, UpdateState::Failed>) {
                m_updatesForm->addRow(PaneStyle::problem(s.message));
                m_updatesForm->addRow(u"Status"_s, hstack({ button(u"Try again"_s, false) }, 0, false));
                connect(m_action, &QPushButton::clicked, this, [this, check] {
                    // The failure is cleared before the new check starts. That may redraw the
                    // section, which is why the handler uses nothing from the old row.
                    m_updates.dismissFailure();
                    check();
                });
            } else {
                // From here on each state has a manifest, and its release row comes first, above
                // the row for the step itself.
                m_updatesForm->addRow(u"Available"_s, card(s.manifest));
                if constexpr (std::is_same_v<S, UpdateState::Available>) {
                    m_updatesForm->addRow(u"Download"_s, hstack({ button(u"Download"_s, true) }, 0, false));
                    connect(m_action, &QPushButton::clicked, this,
                        [this] { spawn(m_updates.downloadUpdate(), u"update download"_s); });
                } else if constexpr (std::is_same_v<S, UpdateState::Downloading>) {
                    auto* bar = new QProgressBar;
                    bar->setObjectName(u"downloadProgress"_s);
                    // Steps of a tenth of a percent. The value is cut, not rounded, so 0.9999
                    // gives 999 and the bar is full only at 1.0.
                    bar->setRange(0, 1000);
                    bar->setValue(int(s.fraction * 1000));
                    bar->setTextVisible(false);
                    bar->setFixedWidth(220);
                    m_updatesForm->addRow(u"Downloading"_s, trailing(bar));
                } else if constexpr (std::is_same_v<S, UpdateState::Verifying>) {
                    m_updatesForm->addRow(u"Status"_s, trailing(PaneStyle::progressLine(u"Checking the download…"_s)));
                } else if constexpr (std::is_same_v<S, UpdateState::ReadyToInstall>) {
                    m_updatesForm->addRow(u"Ready"_s, hstack({ button(u"Install and restart"_s, true) }, 0, false));
                    connect(m_action, &QPushButton::clicked, this,
                        [this] { spawn(m_updates.installUpdate(), u"update install"_s); });
                    m_updatesForm->addRow(
                        PaneStyle::caption(u"Bright Ledger quits, swaps itself for the new version, and reopens."_s));
                } else {
                    m_updatesForm->addRow(u"Status"_s, trailing(PaneStyle::progressLine(u"Installing…"_s)));
                }
            }
        },
        state.value);
    FormStyle::evenLabels(m_updatesForm);
}

} // namespace bl
