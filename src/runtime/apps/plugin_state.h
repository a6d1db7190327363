#pragma once

#include <QString>

#include <variant>

namespace bl {

// Where a loaded custom app or metric plugin stands: unusable (with the reason shown to the user),
// never approved, approved and runnable, or changed since it was approved.
struct PluginState {
    struct Invalid {
        QString reason;
        bool operator==(const Invalid&) const = default;
    };
    struct PendingApproval {
        bool operator==(const PendingApproval&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Modified {
        bool operator==(const Modified&) const = default;
    };

    std::variant<Invalid, PendingApproval, Ready, Modified> value;

    static PluginState invalid(QString reason) { return { Invalid { std::move(reason) } }; }
    static PluginState pendingApproval() { return { PendingApproval {} }; }
    static PluginState ready() { return { Ready {} }; }
    static PluginState modified() { return { Modified {} }; }

    bool isReady() const { return std::holds_alternative<Ready>(value); }
    bool isInvalid() const { return std::holds_alternative<Invalid>(value); }
    // The reason of an invalid state; empty otherwise.
    QString reason() const
    {
        const auto* invalid = std::get_if<Invalid>(&value);
        return invalid ? invalid->reason : QString();
    }

    bool operator==(const PluginState&) const = default;
};

} // namespace bl
