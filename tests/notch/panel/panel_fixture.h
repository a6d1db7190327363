#pragma once

#include "core/logic/grid_packer.h"
#include "notch/panel/notch_content_view.h"
#include "notch/view_model_edits.h"

#include <QList>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace bl::test {

// The test's stand-in for the notch: 185 × 32 at the top centre of a 2000-wide screen. Without a
// notch the geometry keeps the same made-up rectangle.
NotchGeometry panelGeometry(bool hasNotch);
NotchWidget panelWidget(const QString& id, WidgetSize size = WidgetSize::twoByOne);

// The two models and the content view, with every request and persisted layout recorded, the
// browser and the configurator as labels (the alert centre left unset) and the grid canvas replaced
// by a plain placeholder.
struct PanelHost {
    explicit PanelHost(bool hasNotch = false, QList<NotchWidget> widgets = {});

    QList<NotchLayout> persisted;
    QStringList calls; // requests in order
    QList<QUrl> opened;
    int canvasesBuilt = 0;
    int browsersBuilt = 0;
    int configuratorsBuilt = 0;
    NotchLayoutModel model;
    NotchViewModel view;
    std::unique_ptr<NotchContentView> content;

    // Lets every animation reach its end.
    void settle();
};

} // namespace bl::test
