/*
 * Builds a complete notch panel for tests, with recorders in place of the real application.
 * PanelHost wires a layout model and a view model to a NotchContentView, and every request, opened
 * URL and persisted layout is appended to a list that tests can inspect. Factories return plain
 * labels and count how often they are called. Requests and pane factories are installed before the
 * content view is created.
 */
#include "panel_fixture.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace bl::test {

// The notch is centred: 1000 - 92.5 + 185 / 2 gives 1000, half the screen width. The rectangle is
// filled in even when hasNotch is false.
NotchGeometry panelGeometry(bool hasNotch)
{
    NotchGeometry g;
    g.hasNotch = hasNotch;
    g.notchRect = QRectF(1000 - 92.5, 0, 185, 32);
    g.screenFrame = QRectF(0, 0, 2000, 1200);
    g.menuBarHeight = 32;
    return g;
}

NotchWidget panelWidget(const QString& id, WidgetSize size)
{
    NotchWidget w;
    w.id = id;
    w.appId = u"stripe"_s;
    w.metric = u"revenue"_s;
    w.title = u"Revenue"_s;
    w.size = size;
    return w;
}

namespace {
    // Positions are overwritten with the list index, so the order in which a test passes its
    // widgets decides their order going into the packer.
    NotchLayout packedLayout(QList<NotchWidget> widgets)
    {
        for (qsizetype i = 0; i < widgets.size(); ++i)
            widgets[i].position = i;
        return GridPacker::repack(NotchLayout(1, 0, 2, std::move(widgets)));
    }
} // namespace

// The callbacks capture this, so a host must stay at the address where it was built.
PanelHost::PanelHost(bool hasNotch, QList<NotchWidget> widgets)
    : model(packedLayout(std::move(widgets)), [this](const NotchLayout& l) { persisted.append(l); })
    , view(panelGeometry(hasNotch))
{
    using V = NotchViewModel;
    // The signal name is copied into each lambda, since the loop variable is gone by the time a
    // signal fires.
    for (const auto& [signal, name] :
        { std::pair(&V::openAlertsRequested, u"openAlerts"_s), std::pair(&V::closeRequested, u"close"_s),
            std::pair(&V::endBrowsingRequested, u"endBrowsing"_s), std::pair(&V::endAlertsRequested, u"endAlerts"_s),
            std::pair(&V::endConfiguringRequested, u"endConfiguring"_s),
            std::pair(&V::bannerTapped, u"bannerTapped"_s) })
        QObject::connect(&view, signal, &view, [this, call = name] { calls.append(call); });
    NotchRequests requests;
    const auto record = [this](QString name) { return [this, name] { calls.append(name); }; };
    requests.refresh = record(u"refresh"_s);
    requests.openSettings = record(u"openSettings"_s);
    requests.addWidget = record(u"addWidget"_s);
    requests.signIn = record(u"signIn"_s);
    requests.cancelSignIn = record(u"cancelSignIn"_s);
    requests.openWidget = [this](const QUrl& url) { opened.append(url); };
    view.setRequests(requests);
    // The view model only asks for the toggle; the host has to flip the pin itself, after logging
    // the call.
    QObject::connect(&view, &V::togglePinRequested, &view, [this] {
        calls.append(u"togglePin"_s);
        view.setIsPinned(!view.isPinned());
    });
    NotchPaneFactories panes;
    panes.browserPanel = [this] {
        ++browsersBuilt;
        auto label = std::make_unique<QLabel>(u"Widget browser"_s);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(u"color: white"_s);
        return label;
    };
    panes.configuratorPanel = [this](const NotchWidget& widget) {
        ++configuratorsBuilt;
        auto label = std::make_unique<QLabel>(u"Configurator of "_s + widget.id);
        // Plain text keeps an id containing markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(u"color: white; background: rgba(0,0,0,30); border-radius: 12px"_s);
        return label;
    };
    view.setPaneFactories(std::move(panes));
    content = std::make_unique<NotchContentView>(&model, &view, [this](NotchLayoutModel&, NotchViewModel&) {
        ++canvasesBuilt;
        auto placeholder = std::make_unique<QLabel>(u"Widget canvas"_s);
        // The object name lets a test find the canvas with findChild.
        placeholder->setObjectName(u"canvasPlaceholder"_s);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setStyleSheet(u"color: white; background: rgba(255,255,255,20); border-radius: 12px"_s);
        return placeholder;
    });
    content->setReduceMotion(true);
    content->resize(900, 680);
}

// Brings running animations to their end, so a test can check the final state without waiting.
void PanelHost::settle() { content->finishAnimations(); }

} // namespace bl::test
