#include "panel_fixture.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace bl::test {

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
    NotchLayout packedLayout(QList<NotchWidget> widgets)
    {
        for (qsizetype i = 0; i < widgets.size(); ++i)
            widgets[i].position = i;
        return GridPacker::repack(NotchLayout(1, 0, 2, std::move(widgets)));
    }
} // namespace

PanelHost::PanelHost(bool hasNotch, QList<NotchWidget> widgets)
    : model(packedLayout(std::move(widgets)), [this](const NotchLayout& l) { persisted.append(l); })
    , view(panelGeometry(hasNotch))
{
    auto record = [this](const QString& name) { return [this, name] { calls.append(name); }; };
    view.setOnRefresh(record(u"refresh"_s));
    view.setOnOpenAlerts(record(u"openAlerts"_s));
    view.setOnOpenSettings(record(u"openSettings"_s));
    view.setOnClose(record(u"close"_s));
    view.setOnAddWidget(record(u"addWidget"_s));
    view.setOnEndBrowsing(record(u"endBrowsing"_s));
    view.setOnEndAlerts(record(u"endAlerts"_s));
    view.setOnEndConfiguring(record(u"endConfiguring"_s));
    view.setOnSignIn(record(u"signIn"_s));
    view.setOnCancelSignIn(record(u"cancelSignIn"_s));
    view.setOnBannerTapped(record(u"bannerTapped"_s));
    view.setOnTogglePin([this] {
        calls.append(u"togglePin"_s);
        view.setIsPinned(!view.isPinned());
    });
    view.setOnOpenWidget([this](const QUrl& url) { opened.append(url); });
    view.setBrowserPanel([this] {
        ++browsersBuilt;
        auto label = std::make_unique<QLabel>(u"Widget browser"_s);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(u"color: white"_s);
        return label;
    });
    view.setConfiguratorPanel([this](const NotchWidget& widget) {
        ++configuratorsBuilt;
        auto label = std::make_unique<QLabel>(u"Configurator of "_s + widget.id);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(u"color: white; background: rgba(0,0,0,30); border-radius: 12px"_s);
        return label;
    });
    content = std::make_unique<NotchContentView>(&model, &view, [this](NotchLayoutModel&, NotchViewModel&) {
        ++canvasesBuilt;
        auto placeholder = std::make_unique<QLabel>(u"Widget canvas"_s);
        placeholder->setObjectName(u"canvasPlaceholder"_s);
        placeholder->setAlignment(Qt::AlignCenter);
        placeholder->setStyleSheet(u"color: white; background: rgba(255,255,255,20); border-radius: 12px"_s);
        return placeholder;
    });
    content->setReduceMotion(true);
    content->resize(900, 680);
}

void PanelHost::settle() { content->finishAnimations(); }

} // namespace bl::test
