/*
 * Shows the catalogue as a searchable grid of preview cards beside a sidebar of apps, and adds the
 * clicked card's metric to the layout. The model's signals, the query and the selection all lead
 * to updateBody, which shows either a message or the sections that browserSections picks. Cards
 * and section blocks are kept by key and reused, so filtering mostly hides, shows and moves
 * existing widgets. The hovered key is held once in the pane, and the cards read and write it
 * through their bindings. A click ends in addWidgetFromBrowser, which opens the new widget for
 * configuring.
 */
#include "panes/browser/widget_browser_pane.h"

#include "backend/widget_search.h"
#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "notch/model/notch_layout_model.h"
#include "notch/panel/busy_indicator.h"
#include "panes/browser/browse_card.h"
#include "panes/browser/new_widget.h"
#include "panes/browser/pane_style.h"
#include "panes/browser/sidebar_row.h"
#include "platform/symbols.h"
#include "tiles/connector_icon.h"
#include "tiles/marks.h"
#include "tiles/theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;

namespace bl {

namespace WidgetBrowser {

    // Narrows by app first and searches within what is left, so a query typed while an app is
    // selected finds that app's metrics alone. Sections follow the order in which the search
    // returns its results.
    QList<WidgetCatalogueModel::Section> browserSections(
        const QString& query, const BrowseSelection& selection, const QList<ConnectorCategoryGroup>& groups)
    {
        QList<ConnectorEntry> entries;
        for (const ConnectorCategoryGroup& group : groups) {
            for (const ConnectorEntry& entry : group.connectors) {
                // No selected id means every app passes.
                if (!selection.connectorId || entry.id == *selection.connectorId)
                    entries.append(entry);
            }
        }
        QList<WidgetCatalogueModel::Section> sections;
        for (const WidgetSearchResult& result : WidgetSearch::search(query, entries)) {
            // An empty query shows the app's full metric list; otherwise just the metrics the
            // search matched. Apps left with no metrics get no section, so no header stands over
            // an empty grid.
            const QList<MetricDescriptor>& metrics = query.isEmpty() ? result.app.metrics : result.metrics;
            if (!metrics.isEmpty())
                sections.append({ result.app, metrics });
        }
        return sections;
    }

    QString nothingMatchesText(const QString& query) { return u"Nothing matches “"_s + query + u"”."_s; }

} // namespace WidgetBrowser

namespace {

    // One symbol drawn from the icon font, sharp at any scale.
    class SymbolGlyph : public QWidget {
    public:
        SymbolGlyph(QString name, double pointSize, QColor tint, QWidget* parent)
            : QWidget(parent)
            , m_name(std::move(name))
            , m_pointSize(pointSize)
            , m_tint(tint)
        {
            // Rounded up, so a fractional box size does not cut the glyph at its edge.
            const int side = int(std::ceil(Symbols::boxSize(pointSize)));
            setFixedSize(side, side);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            Symbols::draw(p, rect(), m_name, m_tint, m_pointSize);
        }

    private:
        QString m_name;
        double m_pointSize;
        QColor m_tint;
    };

} // namespace

// One app's block of the grid: its header and its cards, three to a row.
class WidgetBrowserPane::SectionBlock : public QWidget {
public:
    // Builds the header and an empty three-column grid; the cards arrive later through setCards,
    // which may be called again with other lists.
    SectionBlock(const ConnectorEntry& entry, QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(7);
        auto* header = new QHBoxLayout;
        header->setSpacing(7);
        m_title = new QLabel(entry.name, this);
        m_title->setTextFormat(Qt::PlainText);
        m_title->setFont(PaneStyle::font(11.5, 600));
        QPalette palette = m_title->palette();
        palette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
        m_title->setPalette(palette);
        auto* icon = new QLabel(this);
        icon->setFixedSize(16, 16);
        ConnectorIcon mark;
        mark.app = entry.metricApp();
        mark.size = 16;
        // 32 device pixels at a ratio of 2 make the 16 by 16 logical pixels the painter and the
        // label work in.
        QPixmap pixmap(32, 32);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            mark.paint(p, QRectF(0, 0, 16, 16));
        }
        icon->setPixmap(pixmap);
        header->addWidget(icon);
        header->addWidget(m_title);
        header->addStretch();
        column->addLayout(header);
        m_grid = new QGridLayout;
        m_grid->setSpacing(10);
        for (int c = 0; c < 3; ++c) {
            m_grid->setColumnStretch(c, 1);
            // A column without a card would drop its spacing and widen the others: a blank that
            // keeps its place holds it, so a short block's cards line up with a full one's.
            auto* blank = new QWidget(this);
            QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            policy.setRetainSizeWhenHidden(true);
            blank->setSizePolicy(policy);
            blank->setMinimumWidth(10);
            blank->hide();
            m_blanks.append(blank);
        }
        column->addLayout(m_grid);
    }

    // Places the cards in order; cards no longer listed stay alive, hidden, for later. A card that
    // keeps its cell is left alone: moving or showing it again would lay out and repaint it.
    void setCards(const QList<BrowseCard*>& cards)
    {
        // Guarded pointers, so a card that cardFor has deleted since the last call reads as null
        // in m_shown and cannot pass for its replacement, even if the new card got the same
        // address.
        QList<QPointer<BrowseCard>> wanted(cards.cbegin(), cards.cend());
        if (wanted == m_shown)
            return;
        const auto keepsCell
            = [&](qsizetype i) { return i < m_shown.size() && i < wanted.size() && m_shown.at(i) == wanted.at(i); };
        // Everything that leaves or moves is taken out before anything is put in, so no cell holds
        // two cards. Going from A, B, C to A, C leaves A alone, removes and hides B, and removes
        // C, which the next loop adds back in column 1.
        for (qsizetype i = 0; i < m_shown.size(); ++i) {
            BrowseCard* card = m_shown.at(i);
            if (!card || keepsCell(i))
                continue; // replaced after a reload, or staying
            m_grid->removeWidget(card);
            if (!cards.contains(card))
                card->hide();
        }
        for (qsizetype i = 0; i < cards.size(); ++i) {
            if (keepsCell(i))
                continue;
            BrowseCard* card = cards.at(i);
            // New cards start as children of the pane's grid widget and move into the block when
            // first placed. setParent hides a widget, which is one reason show() follows.
            if (card->parentWidget() != this)
                card->setParent(this);
            // Index 4 lands in row 1, column 1.
            m_grid->addWidget(card, int(i / 3), int(i % 3));
            card->show();
        }
        // Only the first row needs blanks, as a card there already holds its column for the rows
        // below. With two cards, columns 0 and 1 give up their blanks and column 2 gets one.
        for (int c = 0; c < 3; ++c) {
            QWidget* blank = m_blanks.at(c);
            if (c < cards.size())
                m_grid->removeWidget(blank);
            else if (m_grid->indexOf(blank) < 0)
                m_grid->addWidget(blank, 0, c);
        }
        // Stored last, because keepsCell compares the old list with the new one in both loops
        // above.
        m_shown = std::move(wanted);
    }

private:
    QLabel* m_title;
    QGridLayout* m_grid;
    QList<QPointer<BrowseCard>> m_shown;
    QList<QWidget*> m_blanks; // one a column, in the first row while it has no card there
};

// Builds the fixed parts once: sidebar, search bar, problem strip and a stack of two pages. It
// then connects the model and fills the pane from the model's present state; loading waits for the
// first show or a change of the catalogue.
WidgetBrowserPane::WidgetBrowserPane(AppEnvironment* env, QWidget* parent)
    : QWidget(parent)
    , m_env(env)
{
    // The window behind shows through; paintEvent adds the tint and the border.
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(PaneStyle::palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebarScroll = new QScrollArea(this);
    sidebarScroll->setFixedWidth(176);
    sidebarScroll->setFrameShape(QFrame::NoFrame);
    sidebarScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebarScroll->setWidgetResizable(true);
    sidebarScroll->viewport()->setAutoFillBackground(false);
    auto* sidebar = new QWidget;
    sidebar->setAutoFillBackground(false);
    m_sidebarLayout = new QVBoxLayout(sidebar);
    m_sidebarLayout->setContentsMargins(0, 8, 0, 8);
    m_sidebarLayout->setSpacing(1);
    // This stretch stays last: rebuildSidebar inserts its rows in front of it, which keeps them
    // packed at the top.
    m_sidebarLayout->addStretch();
    sidebarScroll->setWidget(sidebar);
    PaneStyle::seeThrough(sidebarScroll);
    row->addWidget(sidebarScroll);

    auto* divider = new QWidget(this);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, PaneStyle::white(0.08));
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    auto* content = new QVBoxLayout;
    content->setSpacing(0);
    content->setContentsMargins(0, 0, 0, 0);
    auto* searchBar = new QWidget(this);
    searchBar->setFixedHeight(36);
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(14, 0, 14, 0);
    searchRow->setSpacing(7);
    auto* glass = new QLabel(searchBar);
    glass->setPixmap(Symbols::icon(u"magnifyingglass"_sym, NotchTheme::textTertiary(), 14).pixmap(14, 14));
    searchRow->addWidget(glass);
    m_search = new QLineEdit(searchBar);
    m_search->setPlaceholderText(u"Search widgets…"_s);
    m_search->setFrame(false);
    m_search->setFont(PaneStyle::font(12));
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    searchPalette.setColor(QPalette::Text, NotchTheme::textPrimary());
    searchPalette.setColor(QPalette::PlaceholderText, NotchTheme::textTertiary());
    m_search->setPalette(searchPalette);
    searchRow->addWidget(m_search, 1);
    m_clear = new QToolButton(searchBar);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(Symbols::icon(u"xmark.circle.fill"_sym, NotchTheme::textTertiary(), 14));
    m_clear->setAccessibleName(u"Clear"_s);
    m_clear->hide();
    searchRow->addWidget(m_clear);
    content->addWidget(searchBar);
    connect(m_search, &QLineEdit::textChanged, this, &WidgetBrowserPane::setQuery);
    // Clearing goes through setQuery, so the field, the button and the results change together.
    connect(m_clear, &QToolButton::clicked, this, [this] { setQuery(QString()); });

    auto* underline = new QWidget(this);
    underline->setFixedHeight(1);
    underline->setAutoFillBackground(true);
    underline->setPalette(dividerPalette);
    content->addWidget(underline);

    m_problemStrip = new QLabel(this);
    m_problemStrip->setTextFormat(Qt::PlainText);
    m_problemStrip->setWordWrap(true);
    m_problemStrip->setFont(PaneStyle::font(11));
    m_problemStrip->setContentsMargins(14, 7, 14, 7);
    m_problemStrip->setAutoFillBackground(true);
    QPalette stripPalette = m_problemStrip->palette();
    QColor stripFill = NotchTheme::accent();
    stripFill.setAlphaF(0.18f);
    stripPalette.setColor(QPalette::Window, stripFill);
    stripPalette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    m_problemStrip->setPalette(stripPalette);
    m_problemStrip->hide();
    content->addWidget(m_problemStrip);

    m_body = new QStackedWidget(this);
    // Added to the stack first, as page 0; the scrolling grid becomes page 1, the index updateBody
    // switches to. Swapping the two addWidget calls would break that.
    m_messagePage = new QWidget(m_body);
    auto* messageColumn = new QVBoxLayout(m_messagePage);
    messageColumn->setContentsMargins(14, 0, 14, 0);
    auto* messageRow = new QHBoxLayout;
    messageRow->setSpacing(7);
    messageRow->addStretch();
    m_spinner = new BusyIndicator(NotchTheme::textSecondary(), m_messagePage);
    messageRow->addWidget(m_spinner);
    m_warning = new SymbolGlyph(u"exclamationmark.triangle"_sym, 11.5, NotchTheme::textSecondary(), m_messagePage);
    m_warning->hide();
    messageRow->addWidget(m_warning);
    m_message = new QLabel(m_messagePage);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setMinimumWidth(1); // a long query is cut rather than widening the pane
    m_message->setFont(PaneStyle::font(11.5));
    QPalette messagePalette = m_message->palette();
    messagePalette.setColor(QPalette::WindowText, NotchTheme::textSecondary());
    m_message->setPalette(messagePalette);
    messageRow->addWidget(m_message);
    messageRow->addStretch();
    messageColumn->addStretch();
    messageColumn->addLayout(messageRow);
    messageColumn->addStretch();
    m_body->addWidget(m_messagePage);
    auto* gridScroll = new QScrollArea(m_body);
    m_gridScroll = gridScroll;
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridScroll->setWidgetResizable(true);
    gridScroll->viewport()->setAutoFillBackground(false);
    // The bar ends where the pane's bottom corner starts to round off, so the handle, scrolled to
    // the end, leaves the frame's line alone.
    auto* cornerGap = new QWidget;
    cornerGap->setFixedSize(1, int(cornerRadius));
    cornerGap->setAttribute(Qt::WA_TransparentForMouseEvents);
    gridScroll->addScrollBarWidget(cornerGap, Qt::AlignBottom);
    m_grid = new QWidget;
    m_grid->setAutoFillBackground(false);
    m_gridLayout = new QVBoxLayout(m_grid);
    m_gridLayout->setContentsMargins(14, 14, 14, 14);
    m_gridLayout->setSpacing(16);
    // Keeps the blocks at the top when they don't fill the height; placeBlocks inserts at indices
    // before it.
    m_gridLayout->addStretch();
    gridScroll->setWidget(m_grid);
    PaneStyle::seeThrough(gridScroll);
    m_body->addWidget(gridScroll);
    content->addWidget(m_body, 1);
    row->addLayout(content, 1);

    // New groups change both the sidebar and the sections, whereas a change of state below affects
    // just the body.
    connect(&m_model, &WidgetCatalogueModel::categoryGroupsChanged, this, [this] {
        rebuildSidebar();
        updateBody();
    });
    connect(&m_model, &WidgetCatalogueModel::stateChanged, this, &WidgetBrowserPane::updateBody);
    // Without an environment the pane still builds and filters, but it neither loads nor adds
    // widgets.
    if (m_env)
        connect(
            &m_env->connections(), &ConnectionsCatalogue::catalogueRevisionChanged, this, &WidgetBrowserPane::reload);
    rebuildSidebar();
    updateBody();
}

WidgetBrowserPane::~WidgetBrowserPane() = default;

// Puts off the first load until the pane is seen. Later shows don't load again, and neither does
// the first one if a catalogue change has already called reload.
void WidgetBrowserPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        reload();
    }
}

void WidgetBrowserPane::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel pen inside the widget; on the bare rectangle,
    // half of the line would fall outside and be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    p.fillPath(shape, QColor(0, 0, 0, 31));
    p.setPen(QPen(PaneStyle::white(0.07), 1));
    p.drawPath(shape);
}

void WidgetBrowserPane::reload()
{
    // Set here as well as in showEvent, so a reload started by a catalogue change counts as the
    // first load.
    m_loadedOnce = true;
    if (!m_env)
        return;
    m_load.start(
        [this](CancelToken token) { return m_model.load(m_env.data(), std::move(token)); }, u"browser catalogue"_s);
}

// Serves typing, the clear button and callers from code. If the field differs, setText emits
// textChanged, and that nested call stores the query and updates the body; back in the outer call,
// m_query already matches and it returns. The work is thus done once, whichever side the change
// comes from.
void WidgetBrowserPane::setQuery(const QString& query)
{
    if (m_search->text() != query)
        m_search->setText(query); // comes back here through textChanged
    if (m_query == query)
        return;
    m_query = query;
    m_clear->setVisible(!m_query.isEmpty());
    updateBody();
    scrollToStart();
}

void WidgetBrowserPane::scrollToStart()
{
    // Other results open at their start, wherever the last ones were scrolled to.
    m_gridScroll->verticalScrollBar()->setValue(0);
}

// Selecting the current app again does nothing. Otherwise the highlight moves by repainting the
// rows that changed, without rebuilding the sidebar.
void WidgetBrowserPane::setSelection(BrowseSelection selection)
{
    if (m_selection == selection)
        return;
    m_selection = std::move(selection);
    updateSidebarSelection();
    updateBody();
}

// Going from card A to card B tells just those two to redraw, however many cards there are. A key
// without a card is skipped.
void WidgetBrowserPane::setHoveredID(std::optional<QString> id)
{
    if (m_hoveredID == id)
        return;
    // The new key is stored before the cards are told, because they read it back through their
    // binding to decide how to look.
    const std::optional<QString> previous = std::exchange(m_hoveredID, std::move(id));
    for (const std::optional<QString>& key : { previous, m_hoveredID }) {
        if (key) {
            if (BrowseCard* card = m_cards.value(*key))
                card->hoverChanged();
        }
    }
}

// Nothing clears the text and hides the strip, which gives its height back to the body.
void WidgetBrowserPane::setProblem(std::optional<QString> problem)
{
    m_problem = std::move(problem);
    m_problemStrip->setText(m_problem.value_or(QString()));
    m_problemStrip->setVisible(m_problem.has_value());
}

// The message on display, or an empty string while the grid is showing.
QString WidgetBrowserPane::bodyText() const
{
    return m_body->currentWidget() == m_messagePage ? m_message->text() : QString();
}

// Deletes and recreates every row and category label, so pointers taken from m_sidebarRows don't
// survive a call. The selection is kept in m_selection, not in the rows, and is applied again at
// the end.
void WidgetBrowserPane::rebuildSidebar()
{
    for (QWidget* row : std::as_const(m_sidebarRows))
        delete row;
    m_sidebarRows.clear();
    int index = 0;
    QWidget* sidebar = m_sidebarLayout->parentWidget();
    const auto place = [&](QWidget* widget) {
        widget->setParent(sidebar);
        // The running index puts each widget after the previous one and before the closing
        // stretch.
        m_sidebarLayout->insertWidget(index++, widget);
        widget->show();
        m_sidebarRows.append(widget);
    };
    auto* all = new SidebarRow(std::nullopt, u"All Widgets"_s, std::nullopt, this);
    // An empty id marks the row that stands for no selection; updateSidebarSelection relies on it.
    all->setProperty("connectorId", QString());
    connect(all, &QAbstractButton::clicked, this, [this] { setSelection({}); });
    place(all);
    for (const ConnectorCategoryGroup& group : m_model.categoryGroups()) {
        auto* header = new QLabel(group.label, this);
        header->setTextFormat(Qt::PlainText);
        header->setFont(PaneStyle::font(10, 500));
        header->setContentsMargins(16, 12, 16, 4);
        QPalette palette = header->palette();
        palette.setColor(QPalette::WindowText, NotchTheme::textTertiary());
        header->setPalette(palette);
        place(header);
        for (const ConnectorEntry& entry : group.connectors) {
            auto* appRow = new SidebarRow(entry.metricApp(), entry.name, entry.metrics.size(), this);
            appRow->setProperty("connectorId", entry.id);
            // Copied for the handler, which can run long after the loop's entry is gone.
            const QString id = entry.id;
            connect(appRow, &QAbstractButton::clicked, this, [this, id] { setSelection({ id }); });
            place(appRow);
        }
    }
    // Taller than the pane scrolls rather than squeezing the rows.
    sidebar->setMinimumHeight(m_sidebarLayout->sizeHint().height());
    updateSidebarSelection();
}

void WidgetBrowserPane::updateSidebarSelection()
{
    for (QWidget* widget : std::as_const(m_sidebarRows)) {
        // The list also holds the category labels, which this cast filters out. SidebarRow has no
        // Q_OBJECT macro, so qobject_cast would not do here.
        auto* row = dynamic_cast<SidebarRow*>(widget);
        if (!row)
            continue;
        const QString id = row->property("connectorId").toString();
        const bool selected = m_selection.connectorId ? id == *m_selection.connectorId : id.isEmpty();
        if (row->selected != selected) {
            row->selected = selected;
            row->update();
        }
    }
}

// Returns the card for this app and metric, reusing it while both still equal what it was built
// from. A tile is built once per card, so changed data after a reload needs a new card. A new one
// comes back hidden, and setCards places and shows it.
BrowseCard* WidgetBrowserPane::cardFor(const ConnectorEntry& entry, const MetricDescriptor& metric)
{
    const QString key = BrowseCard::key(entry.id, metric.id);
    BrowseCard* card = m_cards.value(key);
    if (card && card->connector() == entry && card->metric() == metric)
        return card;
    // Does nothing for null. A block that still lists the old card sees its guarded pointer turn
    // null.
    delete card;
    // The binding checks this pointer at each call, so a card that asks after the pane is gone
    // gets no hovered key and writes none.
    QPointer<WidgetBrowserPane> self(this);
    BrowseCard::HoverBinding hover { [self]() -> std::optional<QString> {
                                        return self ? self->m_hoveredID : std::nullopt;
                                    },
        [self](std::optional<QString> id) {
            if (self)
                self->setHoveredID(std::move(id));
        } };
    card = new BrowseCard(entry, metric, std::move(hover), &m_images, m_grid);
    card->hide();
    // Queued: opening the configurator may replace this pane, card included, at once.
    connect(
        card, &QAbstractButton::clicked, this, [this, entry, metric] { addWidgetFromBrowser(entry, metric); },
        Qt::QueuedConnection);
    // Replaces the entry of a card deleted above, so the key does not keep leading to it.
    m_cards.insert(key, card);
    return card;
}

// Decides what the body shows, in this order: loading, failure, no sections, grid. The first three
// show the message page and return with the blocks as they were, so a reload that ends in the same
// catalogue finds its cards in place.
void WidgetBrowserPane::updateBody()
{
    const WidgetCatalogueModel::State& state = m_model.state();
    if (std::holds_alternative<WidgetCatalogueModel::State::Loading>(state.value)) {
        showMessage(u"Loading widgets…"_s, true, false);
        return;
    }
    if (const auto* failed = std::get_if<WidgetCatalogueModel::State::Failed>(&state.value)) {
        showMessage(failed->message, false, true);
        return;
    }
    m_sections = WidgetBrowser::browserSections(m_query, m_selection, m_model.categoryGroups());
    if (m_sections.isEmpty()) {
        // An empty result without a query has its own text, since there is no search to quote.
        showMessage(
            m_query.isEmpty() ? WidgetBrowser::emptyText.toString() : WidgetBrowser::nothingMatchesText(m_query), false,
            false);
        return;
    }
    QList<SectionBlock*> blocks;
    for (const WidgetCatalogueModel::Section& section : std::as_const(m_sections)) {
        // Blocks are looked up by section id and kept when filtered out; the pane hides them but
        // doesn't delete them, so their cards survive for the next query.
        SectionBlock* block = m_blocks.value(section.id());
        if (!block) {
            block = new SectionBlock(section.connector, m_grid);
            m_blocks.insert(section.id(), block);
        }
        QList<BrowseCard*> cards;
        for (const MetricDescriptor& metric : section.metrics)
            cards.append(cardFor(section.connector, metric));
        block->setCards(cards);
        blocks.append(block);
    }
    // The blocks already have their cards by now, and the page is switched last, so the grid comes
    // into view with its new contents.
    placeBlocks(blocks);
    m_body->setCurrentIndex(1);
}

void WidgetBrowserPane::placeBlocks(const QList<SectionBlock*>& blocks)
{
    // A keystroke mostly keeps the blocks and their order: only blocks that leave, arrive or move
    // are taken out of the column and put back, so the rest keep their layout and pixels.
    if (blocks == m_shownBlocks)
        return;
    // Compares by position, not just by membership. Going from A, B, C to A, C keeps A, removes
    // and hides B, and takes C out as well, because it moves from index 2 to 1.
    for (qsizetype i = 0; i < m_shownBlocks.size(); ++i) {
        SectionBlock* block = m_shownBlocks.at(i);
        if (i < blocks.size() && blocks.at(i) == block)
            continue;
        m_gridLayout->removeWidget(block);
        if (!blocks.contains(block))
            block->hide();
    }
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i < m_shownBlocks.size() && m_shownBlocks.at(i) == blocks.at(i))
            continue;
        // Going upwards, the blocks before index i are already in place, so i is the right
        // position and the stretch stays at the end.
        m_gridLayout->insertWidget(int(i), blocks.at(i));
        blocks.at(i)->show();
    }
    m_shownBlocks = blocks;
}

// The spinner and the warning sign share the row with the text; callers set at most one of the two
// flags, and neither for an empty result.
void WidgetBrowserPane::showMessage(const QString& text, bool loading, bool failed)
{
    m_message->setText(text);
    // Hidden, the indicator stops turning.
    m_spinner->setVisible(loading);
    m_warning->setVisible(failed);
    m_body->setCurrentWidget(m_messagePage);
}

// Runs from the event loop after a click, with its own copies of entry and metric, so it doesn't
// depend on the card still existing.
void WidgetBrowserPane::addWidgetFromBrowser(const ConnectorEntry& entry, const MetricDescriptor& metric)
{
    if (!m_env)
        return;
    const NotchWidget widget = makeNewWidget(newWidgetID(), entry, metric);
    NotchLayoutModel& layout = m_env->layoutModel();
    // On refusal the strip explains why and the rest is skipped: no refresh, no configurator, and
    // editing mode stays as it was.
    if (!layout.addWidget(widget)) {
        setProblem(WidgetBrowser::noRoomText.toString());
        return;
    }
    // Clears a message left by an earlier refusal.
    setProblem(std::nullopt);
    spawn(m_env->refresher().requestRefresh(true), u"refresh after adding a widget"_s);
    layout.setIsEditing(false);
    // Comes last because opening the configurator may replace this pane; no member may be used
    // after this call.
    m_env->connections().beginConfiguring(widget.id, true);
}

} // namespace bl
