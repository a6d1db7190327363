/*
 * Builds the configurator's form for one widget and keeps it in step with the WidgetConfigState it
 * owns. An edit goes from a control to a setter of the state, whose changed signal comes back
 * here; shape() then decides between a full rebuild() and a sync() of values alone. rebuild()
 * creates empty controls and ends in sync(), which is the one place that fills them. Controls of
 * rows that are not shown stay null, and the code that reads them relies on that. reload() runs
 * the state's asynchronous draft and catalogue load in a task slot.
 */
#include "panes/configurator/widget_config_panel.h"

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "notch/panel/configure_pane.h"
#include "notch/panel/panel_buttons.h"
#include "panes/browser/pane_style.h"
#include "panes/configurator/connect_button.h"
#include "tiles/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bl {

namespace {

    // Plain text is forced because QLabel otherwise guesses the format, and a label or description
    // holding markup characters would be rendered as rich text.
    QLabel* text(const QString& value, double size, const QColor& colour, QWidget* parent, int weight = 400)
    {
        auto* label = new QLabel(value, parent);
        label->setTextFormat(Qt::PlainText);
        label->setFont(PaneStyle::font(size, weight));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
        return label;
    }

    // A section's card: white at 6 % with a hairline border.
    class Card : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            // The rectangle is pulled in by half a pixel on each side so that the one pixel wide
            // pen lands on whole pixels; drawn on the edge itself, the antialiased line would
            // smear over two and be cut off outside.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            p.fillPath(shape, PaneStyle::white(0.06));
            p.setPen(QPen(PaneStyle::white(0.08), 1));
            p.drawPath(shape);
        }
    };

    QWidget* divider(QWidget* parent)
    {
        // A bare QWidget paints no background of its own, so the line shows only because
        // autoFillBackground is on and its colour sits in the palette's Window role.
        auto* line = new QWidget(parent);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, PaneStyle::white(0.1));
        line->setPalette(palette);
        return line;
    }

    QLabel* note(const QString& value, QWidget* parent)
    {
        QLabel* label = text(value, 12, NotchTheme::textSecondary(), parent);
        label->setWordWrap(true);
        label->setContentsMargins(12, 10, 12, 10);
        return label;
    }

    // Has no top margin, since the row above it already ends in nine pixels of padding; the text
    // is right aligned to sit under that row's control.
    QLabel* helpLine(const QString& value, QWidget* parent)
    {
        QLabel* label = text(value, 11, NotchTheme::textSecondary(), parent);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setWordWrap(true);
        label->setContentsMargins(12, 0, 12, 8);
        return label;
    }

    // A frameless, right aligned edit with a transparent base, so the card shows through. Callers
    // pass a null parent, and row() adopts the field.
    QLineEdit* field(const QString& placeholder, QWidget* parent)
    {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignRight);
        edit->setFont(PaneStyle::font(13));
        edit->setFixedWidth(200);
        edit->setPlaceholderText(placeholder);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, NotchTheme::textPrimary());
        palette.setColor(QPalette::PlaceholderText, NotchTheme::textTertiary());
        edit->setPalette(palette);
        return edit;
    }

    // Sets a control's value without it reporting the change as an edit.
    template <class Control, class Apply> void quietly(Control* control, Apply apply)
    {
        // Null means that the row is not shown in the current shape, which lets sync() pass its
        // pickers without checking them.
        if (!control)
            return;
        const QSignalBlocker blocker(control);
        apply(control);
    }

} // namespace

WidgetConfigPanel::WidgetConfigPanel(const QString& widgetId, AppEnvironment* env, QWidget* parent)
    : QWidget(parent)
    , m_state(widgetId, env)
{
    setPalette(PaneStyle::palette());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The state sends the same signal for an edit, a catalogue load and a layout change, so the
    // two shapes are compared to tell them apart. Rebuilding on each signal would replace the
    // field being typed in and lose its focus and cursor.
    connect(&m_state, &WidgetConfigState::changed, this, [this] {
        if (shape() != m_shape)
            rebuild();
        else
            sync();
    });
    if (env)
        connect(&env->connections(), &ConnectionsCatalogue::catalogueRevisionChanged, this, &WidgetConfigPanel::reload);
    rebuild();
}

void WidgetConfigPanel::showEvent(QShowEvent* event)
{
    // reload() sets m_appeared itself, so if a catalogue revision has already caused a load, the
    // first show does not start another, and neither do later shows.
    QWidget::showEvent(event);
    if (!m_appeared)
        reload();
}

void WidgetConfigPanel::reload()
{
    m_appeared = true;
    m_appear.start([this](CancelToken token) { return m_state.reloadDraft(std::move(token)); }, u"configurator"_s);
}

// A list metric gives Rows, Ranked, Split and Donut, even if it supports series. A ratio metric
// with series that is no list gives None, Gauge, Sparkline and Bars. With no known metric the
// result is None, Sparkline and Bars. The first entry keeps the value ChartKind::none under both
// of its labels.
QList<std::pair<QString, ChartKind>> WidgetConfigPanel::chartOptions(const WidgetConfigState& state)
{
    const std::optional<MetricDescriptor> metric = state.metricDescriptor();
    const bool list = metric && metric->isList.value_or(false);
    QList<std::pair<QString, ChartKind>> options;
    options.append({ list ? u"Rows"_s : u"None"_s, ChartKind::none });
    if (state.offersGauge())
        options.append({ u"Gauge"_s, ChartKind::gauge });
    if (list) {
        options.append({ u"Ranked"_s, ChartKind::ranked });
        options.append({ u"Split"_s, ChartKind::split });
        options.append({ u"Donut"_s, ChartKind::pie });
    }
    if (!metric || (metric->supportsSeries && !list)) {
        options.append({ u"Sparkline"_s, ChartKind::sparkline });
        options.append({ u"Bars"_s, ChartKind::bars });
    }
    return options;
}

// An unknown metric counts as having a range, so the row is there while the catalogue has not
// answered.
bool WidgetConfigPanel::showsRangeRow(const WidgetConfigState& state)
{
    const std::optional<MetricDescriptor> metric = state.metricDescriptor();
    return !metric || metric->supportsSeries || metric->supportsCompare;
}

QLineEdit* WidgetConfigPanel::paramField(const QString& key) const { return m_params.value(key); }

// Everything that decides which rows and options exist; values the controls show are not part of it.
QString WidgetConfigPanel::shape() const
{
    // One fixed value for the missing draft, so that further changes in that condition do not
    // rebuild the message again.
    if (!m_state.draft())
        return u"gone"_s;
    // The parts must cover whatever rebuild() reads when it picks rows, options or placeholders;
    // anything left out here would stay stale on screen until some other part changed. The
    // connections go in as a hash, so a new account changes the string and refills the picker.
    QStringList parts;
    const std::optional<ConnectorEntry> entry = m_state.connectorEntry();
    parts << (entry ? entry->id + u':' + QString::number(qHash(entry->connections)) + u':' + entry->status : u"-"_s);
    const std::optional<MetricDescriptor> metric = m_state.metricDescriptor();
    parts << (metric ? QString::number(qHash(*metric)) : u"-"_s);
    parts << (m_state.missingCredentials() ? u"c"_s : u"-"_s);
    parts << (m_state.env() && m_state.env()->notch().configuringIsNew() ? u"n"_s : u"-"_s);
    // offeredRanges() adds the widget's own range when the metric does not offer it. Picking an
    // offered range then drops the extra one from this list, so even a picker's edit can change
    // the shape and lead to a rebuild.
    for (TimeRange range : m_state.offeredRanges(m_state.boundWidget()))
        parts << rawValue(range);
    // Part of the shape because it is the placeholder of the Opens field and decides the hint
    // below it, and both are set only in rebuild().
    parts << m_state.defaultLinkText();
    return parts.join(u'|');
}

// Returns the whole block and points body at the column inside its new card. rebuild() reuses one
// body variable, so rows added after a call land in the section made last. The block has no parent
// until the caller adds it to a layout.
QWidget* WidgetConfigPanel::section(const QString& title, QVBoxLayout*& body)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    QLabel* heading = text(title, 11, NotchTheme::textSecondary(), block, 600);
    heading->setContentsMargins(2, 0, 0, 0);
    column->addWidget(heading);
    auto* card = new Card(block);
    body = new QVBoxLayout(card);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(card);
    return block;
}

// Accounts with a label of their own keep it bare. Take two accounts labelled Work with the ids
// acc-17-9001 and acc-27-9001: the last four, five and six characters are shared, the last seven
// differ, so the titles become Work (…17-9001) and Work (…27-9001). The result has one title per
// connection in the same order, which the account picker relies on.
QStringList WidgetConfigPanel::accountTitles(const QList<ConnectorConnection>& connections)
{
    QStringList titles;
    for (const ConnectorConnection& connection : connections) {
        QStringList twins;
        for (const ConnectorConnection& other : connections) {
            if (other.label == connection.label && other.id != connection.id)
                twins << other.id;
        }
        if (twins.isEmpty()) {
            titles << connection.label;
            continue;
        }
        const QString& id = connection.id;
        // Starts at four characters, or at the whole id when it is shorter: an id such as a7 is
        // shown in full as (a7).
        qsizetype shown = std::min<qsizetype>(4, id.size());
        const auto sharedEnd = [&] {
            return std::ranges::any_of(twins, [&](const QString& twin) { return twin.endsWith(id.right(shown)); });
        };
        // Stops at the full id at the latest, which happens when this id is itself the end of a
        // twin's id.
        while (shown < id.size() && sharedEnd())
            ++shown;
        // The ellipsis appears only when part of the id is cut off. Both values go in through one
        // arg call, which replaces the markers in a single pass; with chained calls a label
        // containing %2 would have the id written into it.
        titles << (shown < id.size() ? u"%1 (…%2)"_s : u"%1 (%2)"_s).arg(connection.label, id.right(shown));
    }
    return titles;
}

// Takes over a control made without a parent. An empty label leaves the stretch alone on the left,
// which still pushes the control to the right edge.
QWidget* WidgetConfigPanel::row(const QString& label, QWidget* control)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->setSpacing(12);
    if (!label.isEmpty())
        layout->addWidget(text(label, 13, NotchTheme::textPrimary(), line));
    layout->addStretch();
    control->setParent(line);
    layout->addWidget(control);
    return line;
}

void WidgetConfigPanel::rebuild()
{
    m_shape = shape();
    // The new sections' button shows what the old one did; the old one, going later, takes nothing
    // more from the flow.
    std::optional<QString> connectProblem;
    if (m_connect) {
        connectProblem = m_connect->problem();
        // The old button lives on until its deferred deletion, and takeProblem() hands a sentence
        // out only once. Left connected, the old button could take the sentence that the new one
        // should show. The environment is checked first because the flows are reached through it.
        if (!AppEnvironment::gone(m_state.env()))
            m_state.env()->connections().connectFlows().disconnect(m_connect);
    }
    // Later: the control whose edit asked for the rebuild is still in its signal.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    // The old controls still exist at this point but are due for deletion. Clearing the pointers
    // first keeps sync() and the accessors off them, and those whose rows are not built again stay
    // null.
    m_name = m_link = nullptr;
    m_account = m_numbers = m_chart = m_range = nullptr;
    m_remove = m_credentials = nullptr;
    m_connect = nullptr;
    m_goneTitle = nullptr;
    m_params.clear();

    // Without a draft there is nothing to edit: only the message is built, and the early return
    // skips the sync and the height report.
    if (!m_state.draft()) {
        m_content = new QWidget(this);
        auto* column = new QVBoxLayout(m_content);
        column->setSpacing(8);
        column->addStretch();
        m_goneTitle = text(u"That widget is no longer in the notch."_s, 13, NotchTheme::textPrimary(), m_content, 600);
        m_goneTitle->setAlignment(Qt::AlignCenter);
        column->addWidget(m_goneTitle);
        QLabel* hint = text(u"Press Done and add it again."_s, 12, NotchTheme::textSecondary(), m_content);
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        column->addStretch();
        layout()->addWidget(m_content);
        return;
    }

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, which is why it needs no horizontal bar; long
    // notes wrap instead.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = scroll;
    auto* stackWidget = new QWidget;
    stackWidget->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(stackWidget);
    stack->setContentsMargins(0, 0, 14, 6);
    stack->setSpacing(20);

    // Copies taken once, so all sections of this build describe the same widget, entry and metric.
    const NotchWidget widget = m_state.boundWidget();
    const std::optional<ConnectorEntry> entry = m_state.connectorEntry();
    const std::optional<MetricDescriptor> metric = m_state.metricDescriptor();

    // Widget.
    QVBoxLayout* body = nullptr;
    stack->addWidget(section(u"Widget"_s, body));
    // The placeholder falls back from the widget's title to the entry's name and then to the word
    // Name. The typed name itself is filled in by sync().
    m_name = field(widget.title.value_or(entry ? entry->name : u"Name"_s), nullptr);
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& value) { m_state.setNameText(value); });
    body->addWidget(row(u"Name"_s, m_name));
    if (m_state.missingCredentials()) {
        body->addWidget(divider(nullptr));
        m_credentials = new QPushButton(u"Open Settings"_s);
        m_credentials->setFlat(true);
        PanelButtons::apply(m_credentials);
        connect(m_credentials, &QPushButton::clicked, this, [this] { m_state.openCredentialsSettings(); });
        body->addWidget(row(u"Credentials"_s, m_credentials));
    }

    // Connection.
    if (!m_state.isCustomMetric()) {
        stack->addWidget(section(u"Connection"_s, body));
        // The flow may end after this panel has gone: the completion does not need it.
        const ConnectButton::OnConnected onConnected = m_state.connectionCompletion();
        // Three cases: no entry yet shows a loading note, an entry with accounts gets the picker
        // with the connect button below it, and an entry without accounts puts the button in the
        // Account row itself.
        if (!entry) {
            body->addWidget(note(u"Loading accounts…"_s, nullptr));
        } else if (!entry->connections.isEmpty()) {
            m_account = new QComboBox;
            m_account->setFixedWidth(200);
            // The empty string stands for no account; setAccountSelection() turns it into an unset
            // integrationId.
            m_account->addItem(u"None"_s, QString());
            const QStringList titles = accountTitles(entry->connections);
            for (qsizetype i = 0; i < titles.size(); ++i)
                m_account->addItem(titles.at(i), entry->connections.at(i).id);
            // The id is read from the picker before the setter is entered. That order matters,
            // because the setter emits changed, which may rebuild the form and replace m_account.
            connect(m_account, &QComboBox::activated, this,
                [this](int index) { m_state.setAccountSelection(m_account->itemData(index).toString()); });
            body->addWidget(row(u"Account"_s, m_account));
            body->addWidget(divider(nullptr));
            m_connect
                = new ConnectButton(*entry, m_state.sharedModel(), m_state.env(), onConnected, m_state.widgetId());
            QWidget* connectRow = row(QString(), m_connect);
            connectRow->layout()->setContentsMargins(12, 10, 12, 10);
            body->addWidget(connectRow);
        } else {
            m_connect
                = new ConnectButton(*entry, m_state.sharedModel(), m_state.env(), onConnected, m_state.widgetId());
            body->addWidget(row(u"Account"_s, m_connect));
        }
    }

    if (m_connect)
        m_connect->keepProblem(connectProblem);

    // Appearance.
    stack->addWidget(section(u"Appearance"_s, body));
    // The item data is the bool that compactSelection() returns, so sync() finds one of the two
    // items in either case.
    m_numbers = new QComboBox;
    m_numbers->addItem(u"Short — 1.2M"_s, true);
    m_numbers->addItem(u"Full — 1,243,901"_s, false);
    connect(m_numbers, &QComboBox::activated, this,
        [this](int index) { m_state.setCompactSelection(m_numbers->itemData(index).toBool()); });
    body->addWidget(row(u"Numbers"_s, m_numbers));
    if (m_state.showsChartRow()) {
        body->addWidget(divider(nullptr));
        m_chart = new QComboBox;
        // The kind is stored as an int and looked up as an int in sync(); both sides must use the
        // same type for findData to match.
        for (const auto& [label, kind] : chartOptions(m_state))
            m_chart->addItem(label, int(kind));
        connect(m_chart, &QComboBox::activated, this,
            [this](int index) { m_state.setChartSelection(ChartKind(m_chart->itemData(index).toInt())); });
        body->addWidget(row(u"Chart"_s, m_chart));
    }

    // Data.
    stack->addWidget(section(u"Data"_s, body));
    if (metric && metric->params) {
        for (const AuthField& param : *metric->params) {
            QLineEdit* edit = field(param.placeholder.value_or(QString()), nullptr);
            // Copied for the lambda, which outlives the loop and the local metric that param
            // refers to.
            const QString key = param.key;
            connect(edit, &QLineEdit::textEdited, this,
                [this, key](const QString& value) { m_state.setParamText(key, value); });
            m_params.insert(key, edit);
            body->addWidget(row(param.label, edit));
            if (param.help)
                body->addWidget(helpLine(*param.help, nullptr));
            body->addWidget(divider(nullptr));
        }
    }
    m_link = field(m_state.defaultLinkText(), nullptr);
    connect(m_link, &QLineEdit::textEdited, this, [this](const QString& value) { m_state.setLinkText(value); });
    body->addWidget(row(u"Opens"_s, m_link));
    body->addWidget(helpLine(m_state.linkHint(), nullptr));
    // This divider has a row below it in each case: with no metric the Range row is shown, and
    // with one the methodology note follows.
    body->addWidget(divider(nullptr));
    if (showsRangeRow(m_state)) {
        m_range = new QComboBox;
        // Uses the same bound widget whose range sync() selects, so the current range has an item
        // even if the metric does not offer it.
        for (TimeRange range : m_state.offeredRanges(widget))
            m_range->addItem(rawValue(range), int(range));
        connect(m_range, &QComboBox::activated, this,
            [this](int index) { m_state.setRangeSelection(TimeRange(m_range->itemData(index).toInt())); });
        body->addWidget(row(u"Range"_s, m_range));
        if (metric)
            body->addWidget(divider(nullptr));
    }
    if (metric)
        body->addWidget(note(metric->methodology, nullptr));

    // Remove.
    if (!(m_state.env() && m_state.env()->notch().configuringIsNew())) {
        // Built only when configuringIsNew() is false, and also when there is no environment to
        // ask.
        m_remove = new QPushButton(u"Remove from notch"_s);
        PanelButtons::markDestructive(m_remove);
        PanelButtons::apply(m_remove);
        connect(m_remove, &QPushButton::clicked, this, [this] { m_state.removeFromNotch(); });
        stack->addWidget(m_remove);
    }
    stack->addStretch();
    // The layout must already be on the widget when the scroll area takes it over; the scroll area
    // then owns it and everything in it.
    scroll->setWidget(stackWidget);
    PaneStyle::seeThrough(scroll);
    layout()->addWidget(m_content);
    // The controls have no values until here.
    sync();
    // The configure pane sizes itself to the sections.
    ConfigurePanelHeightKey::report(this, stack->sizeHint().height());
}

// Copies the state's values into the controls that exist and can run any number of times, because
// it changes no state.
void WidgetConfigPanel::sync()
{
    if (!m_state.draft())
        return;
    // Parameters and links are stored trimmed, so after typing "a" and a blank the state holds
    // just "a". Writing that back into the focused field would swallow the blank and move the
    // cursor in the middle of typing.
    const auto setText = [](QLineEdit* edit, const QString& value) {
        // The field being typed in already shows what was typed.
        if (edit->text() != value && !edit->hasFocus())
            quietly(edit, [&](QLineEdit* e) { e->setText(value); });
    };
    if (m_name)
        setText(m_name, m_state.nameText());
    if (m_link)
        setText(m_link, m_state.linkText());
    for (auto it = m_params.cbegin(); it != m_params.cend(); ++it)
        setText(it.value(), m_state.paramText(it.key()));
    // findData gives -1 when the bound account is not in the list, for example after it has gone
    // from the catalogue. The maximum turns that into index 0, the None item.
    quietly(m_account, [&](QComboBox* c) { c->setCurrentIndex(std::max(0, c->findData(m_state.accountSelection()))); });
    quietly(m_numbers, [&](QComboBox* c) { c->setCurrentIndex(c->findData(m_state.compactSelection())); });
    // Has no such fallback: a chart kind that the metric does not offer gives -1, which leaves the
    // picker without a selection.
    quietly(m_chart, [&](QComboBox* c) { c->setCurrentIndex(c->findData(int(m_state.chartSelection()))); });
    quietly(m_range, [&](QComboBox* c) { c->setCurrentIndex(c->findData(int(m_state.rangeSelection()))); });
}

} // namespace bl
