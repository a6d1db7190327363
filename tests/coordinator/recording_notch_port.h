/*
 * Implements the notch interface without any window, so that coordinator tests can check what was
 * pushed and asked for. Pushed records go into lists in the order they came, most commands leave a
 * line in one shared call log, and the few getters answer from plain fields that the matching
 * commands set. Nothing is emitted or passed on, so a test reads the public fields at any time
 * after the call.
 */
#pragma once

#include "coordinator/notch_port.h"
#include "notch/model/notch_layout_model.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bl::test {

// A notch that keeps what it was given: each pushed record, and every other call by name.
class RecordingNotchPort final : public NotchPort {
public:
    RecordingNotchPort(NotchLayoutModel& model, AppSettings settings)
        : layout(&model)
        , initialSettings(std::move(settings))
    {
    }

    // Borrowed, not owned: the model has to outlive this port wherever the pointer is still
    // followed.
    NotchLayoutModel* layout;
    AppSettings initialSettings;
    QList<NotchPanelInputs> inputs;
    QList<NotchTileData> tileData;
    // Setting requests, inputs, tile data or the alert focus leaves no entry here, nor does
    // discarding a suspended pane.
    QStringList calls;
    Requests requests;
    std::optional<AlertFocus> focus;
    bool configuringNew = false;
    bool suspended = false;
    struct Banner {
        NotchAlert alert;
        bool staysClosed = false;
        double seconds = 0;
    };
    QList<Banner> banners;
    QList<AppSettings> appliedSettings;

    // The default record answers for an empty list, because constLast() must not be called on one.
    NotchTileData lastTileData() const { return tileData.isEmpty() ? NotchTileData() : tileData.constLast(); }

    void setRequests(Requests value) override { requests = std::move(value); }
    void setInputs(const NotchPanelInputs& value) override { inputs.append(value); }
    void setTileData(const NotchTileData& value) override { tileData.append(value); }
    void applySettings(const AppSettings& value) override
    {
        calls.append(QStringLiteral("applySettings"));
        appliedSettings.append(value);
    }
    void startObserving() override { calls.append(QStringLiteral("startObserving")); }
    void teardown() override { calls.append(QStringLiteral("teardown")); }
    void showBanner(const NotchAlert& alert, bool staysClosed, double seconds) override
    {
        // The id becomes part of the entry, so an alert with the id "a" is logged as "showBanner
        // a".
        calls.append(QStringLiteral("showBanner ") + alert.id);
        banners.append({ alert, staysClosed, seconds });
    }
    void showAlerts(std::optional<AlertFocus> value) override
    {
        calls.append(QStringLiteral("showAlerts"));
        focus = std::move(value);
    }
    std::optional<AlertFocus> alertsFocus() const override { return focus; }
    void setAlertsFocus(std::optional<AlertFocus> value) override { focus = std::move(value); }
    void showBrowser() override { calls.append(QStringLiteral("showBrowser")); }
    void expandPinned() override { calls.append(QStringLiteral("expandPinned")); }
    void beginConfiguring(const QString& id, bool isNew) override
    {
        // Both markers are filled in one pass, so an id that itself contains "%2" stays as it is.
        calls.append(QStringLiteral("beginConfiguring %1 %2").arg(id, isNew ? u"new" : u"existing"));
        configuringNew = isNew;
    }
    bool configuringIsNew() const override { return configuringNew; }
    void suspendPane() override
    {
        calls.append(QStringLiteral("suspendPane"));
        suspended = true;
    }
    void resumePane() override
    {
        calls.append(QStringLiteral("resumePane"));
        suspended = false;
    }
    bool hasSuspendedPane() const override { return suspended; }
    void discardSuspendedPane() override { suspended = false; }
};

} // namespace bl::test
