#pragma once

#include "catalogue_support.h"
#include "coordinator/environment_fixture.h"
#include "coordinator/layout_file.h"
#include "notch/model/notch_layout_model.h"
#include "support/recording_url_opener.h"

#include <QComboBox>
#include <QLabel>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace bl::test {

// A signed-in coordinator on the development server whose browser is a recording opener, with
// helpers to read the layout and the requests back.
class ConfiguratorFixture : public EnvironmentFixture {
protected:
    RecordingUrlOpener m_opener;

    static NotchWidget widgetOf(const QString& app, const QString& metric, TimeRange range = TimeRange::month)
    {
        NotchWidget w = metricWidget(u"w1"_s, app, std::nullopt, metric, range);
        w.size = WidgetSize::twoByTwo;
        w.title = u"Revenue"_s;
        return w;
    }

    // A coordinator whose browser is the recording opener, holding the widget.
    void start(const std::optional<NotchWidget>& widget)
    {
        if (widget)
            writeLayout({ *widget });
        AppEnvironment::Dependencies deps = dependencies(serverInfo());
        deps.urlOpener = &m_opener;
        m_env = std::make_unique<AppEnvironment>(std::move(deps));
        m_env->layoutModel().setLayout(LayoutFile::loadLayout(m_clock));
        signIn();
    }

    void serveOne(const ConnectorEntry& entry) { serveCatalogue(*m_server, { { u"g"_s, u"G"_s, { entry } } }); }

    static std::optional<NotchWidget> inLayout(const AppEnvironment& env, const QString& id)
    {
        for (const NotchWidget& w : env.layoutModel().layout().widgets) {
            if (w.id == id)
                return w;
        }
        return std::nullopt;
    }

    bool refreshAsked() const { return m_env->refresher().states().contains(u"w1"_s); }

    int requestsTo(const QString& path) const
    {
        int count = 0;
        for (const dev::RecordedRequest& r : m_server->requests())
            count += r.path.contains(path) ? 1 : 0;
        return count;
    }
    // Single-widget fetches; a failed one may go on to a full refresh of its own.
    int metricRequests() const { return requestsTo(u"v1/metrics/query"_s); }

    static bool showsText(const QWidget& widget, const QString& text)
    {
        for (const QLabel* label : widget.findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(&widget))
                return true;
        }
        return false;
    }

    static QStringList items(const QComboBox* box)
    {
        QStringList out;
        for (int i = 0; box && i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }

    void setUpConfigurator()
    {
        // Every busy toggle of the connect button once logged this.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Negative sizes")));
        setUpEnvironment();
        m_opener.opened.clear();
    }
};

} // namespace bl::test
