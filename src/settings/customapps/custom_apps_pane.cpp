/*
 * Shows the settings pane for custom apps and metric plugins, along with the row that presents one
 * custom app. The pane matches its rows to the two registries by id, at construction and again on
 * their change signals, so a row whose app stays listed is updated in place and keeps its own
 * state. A row redraws by renewing its body, while its credentials block sits beside that body and
 * outlives the redraw. Approvals go to the preferences; loading, removing and verifying go to the
 * coordinator, whose answers are kept in members that the drawing methods read. Work that outlasts
 * a call checks that its row still exists before touching it.
 */
#include "settings/customapps/custom_apps_pane.h"

#include "backend/local_catalogue.h"
#include "base/task.h"
#include "core/logic/app_catalog.h"
#include "platform/gui/file_dialogs.h"
#include "platform/symbols.h"
#include "runtime/apps/connector_registry.h"
#include "runtime/runs/run_log.h"
#include "runtime/runs/runner_process.h"
#include "settings/common/form_style.h"
#include "settings/common/pane_widgets.h"
#include "settings/customapps/credential_field.h"
#include "settings/customapps/plugin_row.h"
#include "settings/customapps/row_parts.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace bl {

namespace custom_apps {

    namespace {

        // English list wording: "a", "a and b", "a, b, and c".
        QString joinedList(const QStringList& items)
        {
            // An empty list joins to an empty string, which grantRequestMessage uses to recognise
            // that there is nothing to name.
            if (items.size() < 3)
                return items.join(u" and "_s);
            // With three items, mid(0, 2) gives "a, b", then ", and " and the last item are added.
            // The size check above guarantees that last() has something to return.
            return items.mid(0, items.size() - 1).join(u", "_s) + u", and "_s + items.last();
        }

    } // namespace

    namespace {

        // The summary line up to the folder: "v1.2.0 · 3 metrics · ".
        QString summaryLead(const LoadedConnector& app)
        {
            // An app without a manifest and one whose manifest names no version both read as
            // v1.0.0.
            const QString version = app.manifest && app.manifest->version ? *app.manifest->version : u"1.0.0"_s;
            // The singular is for exactly one; none reads "0 metrics".
            const qsizetype count = app.metricCount();
            const QString metrics = count == 1 ? u"1 metric"_s : QString::number(count) + u" metrics"_s;
            // Ends in a separator because the path always follows, either appended by
            // appSummaryLine or passed to pathCaption as a separate argument.
            return u"v"_s + version + u" · "_s + metrics + u" · "_s;
        }

    } // namespace

    // The same line as one plain string. The row itself does not use it: it hands the lead and the
    // path to pathCaption separately.
    QString appSummaryLine(const LoadedConnector& app) { return summaryLead(app) + app.displayPath(); }

    QString grantRequestMessage(const QStringList& newGrants)
    {
        // Without any grant to name, the sentence below would read "now wants to . It will not
        // run", so a general wording stands in.
        const QString joined = joinedList(newGrants);
        if (joined.isEmpty())
            return u"This app asks for more access than you enabled it with."_s;
        return u"This app now wants to "_s + joined + u". It will not run until you allow that."_s;
    }

    QString removalConfirmationMessage(qsizetype widgetCount)
    {
        // Three wordings keep the grammar right: 0 gives "No widgets use it.", 1 the singular, and
        // 3 gives "3 widgets will be removed from the notch."
        QString first;
        if (widgetCount == 0)
            first = u"No widgets use it."_s;
        else if (widgetCount == 1)
            first = u"1 widget will be removed from the notch."_s;
        else
            first = QString::number(widgetCount) + u" widgets will be removed from the notch."_s;
        return first + u" The folder Bright Ledger installed is deleted; anything you built it from is untouched."_s;
    }

    ConnectorRow::ConnectorRow(AppEnvironment& env, LoadedConnector app, QWidget* parent)
        : QWidget(parent)
        , m_env(env)
        , m_app(std::move(app))
    {
        setObjectName(u"customAppRow"_s);
        // The layout has to exist before rebuild(), because syncCredentials() adds the credentials
        // block to layout().
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        rebuild();
    }

    void ConnectorRow::setApp(LoadedConnector app)
    {
        // A registry signal hands every listed row its app again, changed or not. Stopping here
        // spares an unchanged row the redraw, which would replace its buttons and menu.
        if (app == m_app)
            return;
        m_app = std::move(app);
        rebuild();
    }

    QList<CredentialField*> ConnectorRow::fields() const
    {
        // There is no block for an app that needs no credentials, hence the empty list. The search
        // goes through all descendants of the block, in whatever layout they sit.
        return m_credentials ? m_credentials->findChildren<CredentialField*>() : QList<CredentialField*> {};
    }

    QStringList ConnectorRow::texts() const
    {
        QStringList out;
        QList<QLabel*> labels = m_body->findChildren<QLabel*>();
        if (m_credentials)
            labels += m_credentials->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            // isHidden() asks about the label itself, whereas isVisible() would also fail while
            // the pane is off screen. The labels inside a credential field are left out by class
            // name; the name is a string with its namespace, so renaming or moving that class
            // would quietly let them in.
            if (!label->text().isEmpty() && !label->isHidden()
                && !label->parentWidget()->inherits("bl::CredentialField"))
                out.append(label->text());
        }
        return out;
    }

    void ConnectorRow::rebuild()
    {
        m_body = renewBody(this, m_body);
        // The cast relies on renewBody giving the body a QVBoxLayout; nothing checks it at run
        // time.
        auto* column = static_cast<QVBoxLayout*>(m_body->layout());

        const std::optional<ConnectorManifest>& manifest = m_app.manifest;
        const QString name = m_app.displayName();
        // The symbol and accent are borrowed from the built-in catalogue entry for custom apps.
        // The app's own icon, when its manifest has one, is passed as well, with its file resolved
        // against the app's folder.
        MetricApp builtIn = AppCatalog::app(MetricApp::customID.toString());
        const std::optional<CustomAppIcon> icon = manifest ? manifest->icon : std::nullopt;
        const MetricApp shown { LocalCatalogue::entryId(m_app.id), name, builtIn.symbol, builtIn.accentHex,
            std::nullopt, icon, icon ? icon->fileURL(m_app.directory) : std::nullopt };
        // Stays empty without a manifest, so a row whose manifest is missing has no description or
        // summary under its name.
        QList<QLabel*> lines;
        if (manifest) {
            lines.append(PaneStyle::caption(manifest->description));
            lines.append(pathCaption(summaryLead(m_app), m_app.displayPath(), std::nullopt));
        }
        QHBoxLayout* header = rowHeader(m_body, shown, name, u"appName"_s, lines);
        const ApprovalControl control
            = addApprovalControl(header, m_body, m_app.state, name, [this](bool on) { setApproval(on); });
        // These pointers refer to widgets of the current body and are set anew on each rebuild, so
        // they must not be held across one.
        m_toggle = control.toggle;
        m_allow = control.allow;

        m_menu = new QToolButton(m_body);
        m_menu->setObjectName(u"actionsMenu"_s);
        m_menu->setAutoRaise(true);
        m_menu->setFixedWidth(menuWidth);
        m_menu->setIcon(Symbols::icon(u"ellipsis.circle"_sym, m_body->palette().color(QPalette::WindowText), 15));
        m_menu->setPopupMode(QToolButton::InstantPopup);
        // QToolButton::setMenu does not take ownership. With the button as parent, the menu goes
        // away together with the body it belongs to.
        auto* menu = new QMenu(m_menu);
        // The action reads m_app when it is triggered, so it reloads the app as the row holds it
        // then, not as it was when the menu was built.
        connect(menu->addAction(u"Reload"_s), &QAction::triggered, this,
            [this] { m_env.customApps().reloadConnector(m_app); });
        QAction* logs = menu->addAction(u"Open logs"_s);
        connect(logs, &QAction::triggered, this, [this] {
            m_env.customApps().revealConnectorLog(m_app.id);
            // Where no file manager takes the folder nothing else would show: the row says where it is.
            m_logShown = true;
            rebuild();
        });
        // Read when the menu opens: the app may have run since the row was built.
        connect(menu, &QMenu::aboutToShow, this, [this, logs] { logs->setEnabled(ConnectorLog::hasLog(m_app.id)); });
        logs->setEnabled(ConnectorLog::hasLog(m_app.id));
        menu->addSeparator();
        connect(menu->addAction(u"Remove…"_s), &QAction::triggered, this, &ConnectorRow::confirmRemove);
        m_menu->setMenu(menu);
        header->addWidget(m_menu, 0, Qt::AlignTop);
        column->addLayout(header);

        // Tied to the Modified state alone: an app in another state gets no such line even if
        // newGrants has entries.
        if (std::holds_alternative<PluginState::Modified>(m_app.state.value)) {
            QLabel* grant = PaneStyle::caption(grantRequestMessage(m_app.newGrants), PaneStyle::orange());
            grant->setObjectName(u"grantRequest"_s);
            column->addWidget(grant);
        }
        // Kept in a member rather than written to a label, so a refused removal stays on the row
        // through later rebuilds until another attempt replaces it.
        if (m_removeFailure)
            column->addWidget(PaneStyle::caption(*m_removeFailure, PaneStyle::orange(), true));
        if (m_app.state.isInvalid())
            column->addWidget(PaneStyle::caption(m_app.state.reason(), std::nullopt, true));
        if (manifest && !manifest->allowedHosts.isEmpty())
            column->addWidget(monoCaption(u"Reaches: "_s + manifest->allowedHosts.join(u", "_s), std::nullopt));
        if (manifest && !manifest->knownHostCredentials().isEmpty()) {
            QStringList words;
            for (HostCredential credential : manifest->knownHostCredentials())
                words.append(consentName(credential));
            column->addWidget(monoCaption(u"Uses: "_s + words.join(u", "_s), PaneStyle::orange()));
        }

        // Both conditions are needed: an app that lists no credentials but declares another auth
        // mode gets no line, since saying that nothing is needed could be untrue.
        if (manifest && !manifest->needsCredentials() && manifest->authMode == ConnectorAuthMode::none)
            column->addWidget(PaneStyle::caption(u"No credentials needed."_s));
        // Once "Open logs" has been used the line comes back on later rebuilds too, for as long as
        // the log exists.
        if (m_logShown && ConnectorLog::hasLog(m_app.id))
            column->addWidget(logLine());
        // The credentials block is a sibling of the body, not its child, so renewing the body did
        // not touch it. Here it is decided whether the block still fits the manifest.
        syncCredentials();
        settleFocus(this, m_body);
    }

    QWidget* ConnectorRow::logLine()
    {
        const QString path = ConnectorLog::logURL(m_app.id);
        auto* line = new QWidget(m_body);
        line->setObjectName(u"logLine"_s);
        auto* layout = PaneStyle::row(line, FormStyle::gapSmall);
        // What is shown is shortened against the home folder, while the button below copies the
        // full path, which can be pasted anywhere.
        layout->addWidget(pathCaption(u"Its log: "_s, abbreviatedPath(path, QDir::homePath()), std::nullopt), 1);
        auto* copy = new QPushButton(u"Copy Path"_s, line);
        copy->setObjectName(u"copyLogPath"_s);
        copy->setFlat(true);
        connect(copy, &QPushButton::clicked, this, [path] { QGuiApplication::clipboard()->setText(path); });
        layout->addWidget(copy, 0, Qt::AlignTop);
        return line;
    }

    void ConnectorRow::syncCredentials()
    {
        const std::optional<ConnectorManifest>& manifest = m_app.manifest;
        const bool needed = manifest && manifest->needsCredentials();
        // The block outlives a reload that leaves the app's fields as they were, so what the user is
        // typing there stays.
        if (m_credentials && needed && m_credentialsFor == manifest->auth) {
            showVerify();
            return;
        }
        if (m_credentials) {
            // deleteLater() waits for the event loop. Taking the old block out of the layout and
            // hiding it now keeps it from showing together with its replacement until then.
            layout()->removeWidget(m_credentials);
            m_credentials->hide();
            m_credentials->deleteLater();
        }
        // The button and the label are children of the block, so their pointers are cleared with
        // it. runVerify() tests m_verify to learn whether there is still something to update.
        m_credentials = nullptr;
        m_verify = nullptr;
        m_verifyLabel = nullptr;
        m_credentialsFor.clear();
        if (!needed)
            return;

        // Remembers which fields the block was built from, for the comparison on the next sync.
        m_credentialsFor = manifest->auth;
        m_credentials = new QWidget(this);
        m_credentials->setObjectName(u"credentials"_s);
        auto* blockLayout = new QVBoxLayout(m_credentials);
        blockLayout->setContentsMargins(0, 2, 0, 0);
        blockLayout->setSpacing(6);
        blockLayout->addWidget(new FormDivider(m_credentials));
        // Each new field starts disabled and reads its stored value by itself. Recreating the
        // fields therefore drops text that was typed but not yet saved.
        for (const ConnectorAuthField& field : manifest->auth)
            blockLayout->addWidget(new CredentialField(m_env, m_app.id, field, m_credentials));
        auto* verifyRow = new QHBoxLayout;
        verifyRow->setSpacing(8);
        m_verify = new QPushButton(m_credentials);
        m_verify->setObjectName(u"verify"_s);
        // As wide as its title, with or without a result beside it.
        m_verify->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_verify, &QPushButton::clicked, this, &ConnectorRow::verify);
        verifyRow->addWidget(m_verify);
        m_verifyLabel = PaneStyle::caption(QString(), std::nullopt, true);
        m_verifyLabel->setObjectName(u"verifyResult"_s);
        verifyRow->addWidget(m_verifyLabel, 1);
        // Without a result the room beside the button stays empty: the button keeps to the leading edge.
        verifyRow->addStretch(0);
        blockLayout->addLayout(verifyRow);
        layout()->addWidget(m_credentials);
        // A new block takes the verification state from the members, so a check that is still
        // running shows as "Checking…" here too.
        showVerify();
    }

    void ConnectorRow::showVerify()
    {
        // Needs the button and the label to exist. The callers see to that: syncCredentials() has
        // a block at hand, verify() is started by the button, and runVerify() tests for it.
        m_verify->setText(m_verifying ? u"Checking…"_s : u"Verify"_s);
        m_verify->setEnabled(!m_verifying);
        m_verifyLabel->setVisible(m_verifyResult.has_value());
        if (!m_verifyResult)
            return;
        m_verifyLabel->setText(m_verifyResult->message);
        // The two outcomes use different palette roles. Failure puts orange into WindowText and
        // selects that role; success selects PlaceholderText, so an orange left by an earlier
        // failure does not show and need not be undone.
        if (m_verifyResult->ok) {
            m_verifyLabel->setForegroundRole(QPalette::PlaceholderText);
            return;
        }
        QPalette palette = m_verifyLabel->palette();
        palette.setColor(QPalette::WindowText, PaneStyle::orange());
        m_verifyLabel->setPalette(palette);
        m_verifyLabel->setForegroundRole(QPalette::WindowText);
    }

    void ConnectorRow::setApproval(bool enabled)
    {
        // The change captures copies instead of the row, so it does not depend on the row's
        // lifetime. The signature is made from the grants of the app as shown at this moment,
        // which ties the approval to what the user was looking at.
        const LoadedConnector app = m_app;
        const QString signature = app.grants.serialized();
        m_env.preferences().updateSettingsTask([enabled, app, signature](AppSettings& settings) {
            CustomAppsCoordinator::setConnectorApproval(settings, enabled, app, signature);
        });
    }

    void ConnectorRow::verify()
    {
        // One check at a time for a row: a second request while the first is out would otherwise
        // let two results compete for the same line.
        if (m_verifying)
            return;
        m_verifying = true;
        // The earlier verdict goes first, so it does not stand beside "Checking…" as if it were
        // the new one.
        m_verifyResult.reset();
        showVerify();
        spawn(runVerify(QPointer<ConnectorRow>(this), &m_env, m_app), u"verify credentials"_s);
    }

    QCoro::Task<void> ConnectorRow::runVerify(QPointer<ConnectorRow> self, AppEnvironment* env, LoadedConnector app)
    {
        // The app is passed by value and lives in the coroutine's frame, so a reload that changes
        // the row's m_app during the wait does not alter the app being checked.
        const CustomAppsCoordinator::Verification result = co_await env->customApps().verifyCredentials(std::move(app));
        if (!self)
            co_return;
        // Recorded before looking at the widgets: a reload may have removed the credentials block
        // during the wait, and a block created later reads its state from these two members.
        self->m_verifying = false;
        self->m_verifyResult = result;
        if (self->m_verify)
            self->showVerify();
    }

    void ConnectorRow::confirmRemove()
    {
        // While a question is open, choosing Remove again does nothing instead of stacking a
        // second box.
        if (m_confirmation)
            return;
        const QString title = u"Remove "_s + m_app.displayName() + u"?"_s;
        auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
        // The title contains the app's own name; as plain text, any markup in it is shown
        // literally.
        box->setTextFormat(Qt::PlainText);
        // The widgets are counted once, when the box is built; the text does not follow later
        // changes.
        box->setInformativeText(removalConfirmationMessage(m_env.customApps().widgetsUsingConnector(m_app.id).size()));
        QPushButton* confirm = box->addButton(u"Remove"_s, QMessageBox::DestructiveRole);
        // Return keeps the app.
        box->setDefaultButton(box->addButton(u"Cancel"_s, QMessageBox::RejectRole));
        // open() returns at once, so the box lives on the heap and deletes itself when closed. The
        // answer arrives through the Remove button's signal, not as a return value.
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(confirm, &QPushButton::clicked, this, &ConnectorRow::remove);
        m_confirmation = box;
        box->open();
    }

    void ConnectorRow::remove()
    {
        if (m_confirmation)
            m_confirmation->close();
        // The registry reload inside may delete this row: keep what is needed first.
        QPointer<ConnectorRow> self(this);
        const std::optional<QString> failure = m_env.customApps().removeConnector(m_app);
        if (!self)
            return;
        // Stored on success as well: an empty result clears the message of an earlier attempt
        // before the row is drawn again.
        m_removeFailure = failure;
        rebuild();
    }

} // namespace custom_apps

CustomAppsPane::CustomAppsPane(AppEnvironment& env, FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
    , m_dialogs(dialogs)
{
    setObjectName(u"customAppsPane"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* content = new QVBoxLayout(inner);
    content->setContentsMargins(FormStyle::paneMargins);
    content->setSpacing(FormStyle::gap - 2);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    // The section's header carries its one action at the trailing end.
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    QLabel* title = FormStyle::sectionHeader(u"Apps"_s, inner);
    title->setWordWrap(false);
    headerRow->addWidget(title, 0, Qt::AlignVCenter);
    headerRow->addStretch(1);
    m_load = new QPushButton(u"Load app…"_s, inner);
    m_load->setObjectName(u"loadApp"_s);
    m_load->setFlat(true);
    m_load->setCursor(Qt::PointingHandCursor);
    m_load->setIcon(Symbols::icon(u"plus"_sym, inner->palette().color(QPalette::Highlight), 14));
    QPalette link = m_load->palette();
    link.setColor(QPalette::ButtonText, inner->palette().color(QPalette::Highlight));
    m_load->setPalette(link);
    connect(m_load, &QPushButton::clicked, this, &CustomAppsPane::pickCustomAppFolder);
    headerRow->addWidget(m_load);
    content->addLayout(headerRow);

    auto* section = new FormCard(inner);
    m_list = new QVBoxLayout(section);
    m_list->setContentsMargins(
        FormStyle::cardInsetX, FormStyle::cardInsetY + 2, FormStyle::cardInsetX, FormStyle::cardInsetY + 2);
    m_list->setSpacing(FormStyle::gapMedium);
    m_empty = new QWidget(section);
    m_empty->setObjectName(u"emptyState"_s);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(0, 16, 0, 16);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(Symbols::icon(u"curlybraces"_sym, palette().color(QPalette::PlaceholderText), 32).pixmap(32, 32));
    emptyColumn->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(u"No custom apps"_s, m_empty);
    QFont titleFont = emptyTitle->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    emptyTitle->setFont(titleFont);
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    QLabel* hint = PaneStyle::secondary(
        u"Load one you have built, or ask Claude Code — or any MCP client — to write one:\n\nclaude mcp add bright-ledger -- npx -y "_s
        + mcpPackage.toString());
    hint->setObjectName(u"emptyHint"_s);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emptyColumn->addWidget(hint, 0, Qt::AlignHCenter);
    // The placeholder is the last item of this layout. followRegistry() inserts the rows from
    // index 0, ahead of it, and shows it when no app is listed.
    m_list->addWidget(m_empty);
    content->addWidget(section);

    m_failureLine = PaneStyle::caption(QString(), PaneStyle::orange(), true);
    m_failureLine->setObjectName(u"loadFailure"_s);
    m_failureLine->setContentsMargins(FormStyle::cardInsetX, 0, FormStyle::cardInsetX, 0);
    content->addWidget(m_failureLine);
    content->addWidget(FormStyle::sectionFooter(
        u"Custom apps run on your machine with your own API keys. A new one does not run until you enable it here."_s,
        inner));
    m_modeLine = FormStyle::sectionFooter(QString(), inner);
    m_modeLine->setObjectName(u"runMode"_s);
    content->addWidget(m_modeLine);

    // A container for title, card and footer, so that followPlugins() can hide the whole section
    // at once when there are no plugins. The apps card stays and shows its placeholder instead.
    m_pluginSection = new QWidget(inner);
    m_pluginSection->setObjectName(u"pluginSection"_s);
    auto* pluginColumn = new QVBoxLayout(m_pluginSection);
    pluginColumn->setContentsMargins(0, FormStyle::gapMedium, 0, 0);
    pluginColumn->setSpacing(FormStyle::gap - 2);
    QLabel* pluginTitle = FormStyle::sectionHeader(u"Metric plugins"_s, m_pluginSection);
    pluginTitle->setWordWrap(false);
    pluginColumn->addWidget(pluginTitle);
    auto* pluginBox = new FormCard(m_pluginSection);
    m_pluginList = new QVBoxLayout(pluginBox);
    m_pluginList->setContentsMargins(
        FormStyle::cardInsetX, FormStyle::cardInsetY + 2, FormStyle::cardInsetX, FormStyle::cardInsetY + 2);
    m_pluginList->setSpacing(FormStyle::gapMedium);
    pluginColumn->addWidget(pluginBox);
    pluginColumn->addWidget(FormStyle::sectionFooter(
        u"Plugins in the metrics folder run with Node.js on your machine. A plugin does not run until you enable it here, and again after its files change."_s,
        m_pluginSection));
    content->addWidget(m_pluginSection);
    content->addStretch(1);

    connect(&m_env.connectors(), &ConnectorRegistry::connectorsChanged, this, &CustomAppsPane::followRegistry);
    connect(&m_env.plugins(), &PluginRegistry::pluginsChanged, this, &CustomAppsPane::followPlugins);
    // The signals report later changes, so the first fill is done by hand. By now the lists, the
    // placeholder and the plugin section must exist, since both methods work on them directly.
    followRegistry();
    followPlugins();
    showFooter();
    m_modeWatch.setInterval(500);
    connect(&m_modeWatch, &QTimer::timeout, this, &CustomAppsPane::showMode);
    // Sets the text, but does not start the timer: the pane is not visible during construction.
    // showEvent() calls this again and starts the watch if the answer is still out.
    showMode();
}

void CustomAppsPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showMode(); // a run since may have tried the sandbox
}

void CustomAppsPane::hideEvent(QHideEvent* event)
{
    // Nobody reads the line while the pane is hidden, so the polling pauses; showEvent() takes it
    // up again if needed.
    m_modeWatch.stop();
    QWidget::hideEvent(event);
}

void CustomAppsPane::showMode()
{
    // Nothing is started for it here: the first run tries bubblewrap, off the main thread.
    const std::optional<std::optional<QString>> notice = knownRunModeNotice(m_env.runtimeState().sandboxes);
    // The two levels of optional mean different things. An empty outer one says the answer is not
    // known yet; an empty inner one says there is nothing to warn of and gives the sandbox
    // sentence; otherwise the inner text is the notice to show.
    QString text = !notice ? u"The first run tries whether apps can run in a sandbox here."_s
                           : notice->value_or(u"They run in a sandbox: each sees only its own folder and reaches only "
                                              u"the hosts its manifest names."_s);
    // Makes a full sentence of a notice written as a fragment: "no sandbox here" becomes "No
    // sandbox here." The fixed texts above already have that form and pass unchanged. The text
    // must not be empty, as its first character is accessed.
    text[0] = text[0].toUpper();
    if (!text.endsWith(u'.'))
        text += u'.';
    m_modeLine->setText(text);
    // The probe's answer comes with no signal; until it is in, the line looks again.
    if (!notice && isVisible())
        m_modeWatch.start();
    else
        m_modeWatch.stop();
}

QList<custom_apps::ConnectorRow*> CustomAppsPane::rows() const
{
    // Follows the registry's order, which is the order on screen, and passes over an app that has
    // no row.
    QList<custom_apps::ConnectorRow*> out;
    for (const LoadedConnector& app : m_env.connectors().connectors()) {
        if (custom_apps::ConnectorRow* found = row(app.id))
            out.append(found);
    }
    return out;
}

// Null for an id without a row; callers test for it.
custom_apps::ConnectorRow* CustomAppsPane::row(const QString& appId) const { return m_rows.value(appId); }

void CustomAppsPane::followRegistry()
{
    const QList<LoadedConnector>& apps = m_env.connectors().connectors();
    QSet<QString> listed;
    for (const LoadedConnector& app : apps)
        listed.insert(app.id);
    // erase() returns the next entry, so the iterator is advanced by hand just in the branch that
    // keeps the row. An entry whose widget is already gone is erased too.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!listed.contains(it.key())) {
            if (*it) {
                // Deletion is deferred because this can run inside the row's own remove(), when
                // removing the app reloads the registry. The row then lives until that call has
                // returned, while hiding it takes it off the screen at once.
                m_list->removeWidget(*it);
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    // Rows are keyed by app id, so a reload keeps what a listed app's row holds.
    int index = 0;
    for (const LoadedConnector& app : apps) {
        custom_apps::ConnectorRow* existing = row(app.id);
        if (existing) {
            existing->setApp(app);
            // Taking the row out and inserting it at its index gives the registry's order. With
            // rows B, A and a registry listing A, B: A moves to index 0, giving A, B; then B is
            // put back at index 1.
            m_list->removeWidget(existing);
        } else {
            // The parent is the card that owns the list's layout, so the row belongs to it from
            // the start.
            existing = new custom_apps::ConnectorRow(m_env, app, m_list->parentWidget());
            m_rows.insert(app.id, existing);
        }
        m_list->insertWidget(index++, existing);
    }
    m_empty->setVisible(apps.isEmpty());
}

void CustomAppsPane::followPlugins()
{
    const QList<LoadedPlugin>& plugins = m_env.plugins().plugins();
    QSet<QString> listed;
    for (const LoadedPlugin& plugin : plugins)
        listed.insert(plugin.id);
    // Follows the same steps as followRegistry(), on the plugins' own map and layout: drop rows
    // whose plugin is gone, then update or create the rest in registry order.
    for (auto it = m_pluginRows.begin(); it != m_pluginRows.end();) {
        if (!listed.contains(it.key())) {
            if (*it) {
                m_pluginList->removeWidget(*it);
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_pluginRows.erase(it);
        } else {
            ++it;
        }
    }
    int index = 0;
    for (const LoadedPlugin& plugin : plugins) {
        custom_apps::PluginRow* existing = pluginRow(plugin.id);
        if (existing) {
            existing->setPlugin(plugin);
            m_pluginList->removeWidget(existing);
        } else {
            existing = new custom_apps::PluginRow(m_env, plugin, m_pluginList->parentWidget());
            m_pluginRows.insert(plugin.id, existing);
        }
        m_pluginList->insertWidget(index++, existing);
    }
    m_pluginSection->setVisible(!plugins.isEmpty());
}

void CustomAppsPane::showFooter()
{
    // With no failure the label is emptied and hidden, so it takes no room between the card and
    // the footer.
    m_failureLine->setText(m_loadFailure.value_or(QString()));
    m_failureLine->setVisible(m_loadFailure.has_value());
}

void CustomAppsPane::pickCustomAppFolder()
{
    const std::optional<QString> folder = m_dialogs.chooseFolder(
        this, FolderDialogOptions { u"Load"_s, u"Pick the folder containing manifest.json and connector.mjs."_s });
    // Cancelling the dialog is not an attempt to load, so a failure shown from before stays.
    if (!folder || folder->isEmpty())
        return;
    // Success gives an empty result, which clears the previous failure. No row is added here: rows
    // are created in followRegistry(), when the registry reports a change.
    m_loadFailure = m_env.customApps().loadAppFolder(*folder);
    showFooter();
}

} // namespace bl
