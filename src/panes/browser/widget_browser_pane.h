#pragma once

#include "base/task.h"
#include "coordinator/environment/app_environment.h"
#include "panes/catalogue/widget_catalogue_model.h"
#include "tiles/tile/tile_image_cache.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace bl {

class BrowseCard;
class BusyIndicator;

// `all`, or one entry of the catalogue by id.
struct BrowseSelection {
    std::optional<QString> connectorId;
    bool operator==(const BrowseSelection&) const = default;
};

namespace WidgetBrowser {
    // The blocks to draw for the typed query under the selection, from the sidebar's groups.
    QList<WidgetCatalogueModel::Section> browserSections(
        const QString& query, const BrowseSelection& selection, const QList<ConnectorCategoryGroup>& groups);
    inline constexpr QStringView noRoomText
        = u"No room in the notch. Press Done, then drag the handle at the bottom down to add a row.";
    inline constexpr QStringView emptyText = u"Nothing to add here yet.";
    QString nothingMatchesText(const QString& query);
} // namespace WidgetBrowser

// The panel's pane for adding widgets: a sidebar of apps, a search field and a grid of preview
// cards. Cards and sidebar rows are kept between keystrokes; only their order and visibility change.
class WidgetBrowserPane : public QWidget {
    Q_OBJECT

public:
    explicit WidgetBrowserPane(AppEnvironment* env, QWidget* parent = nullptr);
    ~WidgetBrowserPane() override;

    WidgetCatalogueModel& model() { return m_model; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const BrowseSelection& selection() const { return m_selection; }
    void setSelection(BrowseSelection selection);
    const std::optional<QString>& problem() const { return m_problem; }
    const std::optional<QString>& hoveredID() const { return m_hoveredID; }
    void setHoveredID(std::optional<QString> id);
    // The text the body shows instead of cards; empty while cards show.
    QString bodyText() const;
    // Beside "Loading widgets…" and beside the failure text; hidden otherwise.
    BusyIndicator* loadingIndicator() const { return m_spinner; }
    QWidget* warningSymbol() const { return m_warning; }
    const QList<WidgetCatalogueModel::Section>& sections() const { return m_sections; }
    BrowseCard* card(const QString& key) const { return m_cards.value(key); }
    QLineEdit* searchField() const { return m_search; }
    QScrollArea* gridScroll() const { return m_gridScroll; }

    // The radius of the pane's rounded frame.
    static constexpr double cornerRadius = 12;

    void addWidgetFromBrowser(const ConnectorEntry& entry, const MetricDescriptor& metric);
    // Loads the catalogue now, cancelling a load still running (the pane also does when shown and
    // when the catalogue revision moves).
    void reload();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class SectionBlock;
    void rebuildSidebar();
    void updateSidebarSelection();
    void updateBody();
    void placeBlocks(const QList<SectionBlock*>& blocks);
    void setProblem(std::optional<QString> problem);
    BrowseCard* cardFor(const ConnectorEntry& entry, const MetricDescriptor& metric);
    void showMessage(const QString& text, bool loading, bool failed);
    void scrollToStart();

    QPointer<AppEnvironment> m_env;
    WidgetCatalogueModel m_model;
    QString m_query;
    BrowseSelection m_selection;
    std::optional<QString> m_problem;
    std::optional<QString> m_hoveredID;
    QList<WidgetCatalogueModel::Section> m_sections;
    TaskSlot m_load; // after m_model: cancelled before the model goes
    bool m_loadedOnce = false;

    TileImageCache m_images;
    QVBoxLayout* m_sidebarLayout = nullptr;
    QList<QWidget*> m_sidebarRows;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_problemStrip = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_messagePage = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QWidget* m_warning = nullptr;
    QLabel* m_message = nullptr;
    QScrollArea* m_gridScroll = nullptr;
    QWidget* m_grid = nullptr;
    QVBoxLayout* m_gridLayout = nullptr;
    QHash<QString, BrowseCard*> m_cards; // by card key
    QHash<QString, SectionBlock*> m_blocks; // by entry id
    QList<SectionBlock*> m_shownBlocks; // in the grid's column, in order
};

} // namespace bl
