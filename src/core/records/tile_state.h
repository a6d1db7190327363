#pragma once

#include "core/records/metric.h"

#include <QString>

#include <variant>

namespace bl {

// What one widget's tile shows: a figure, a failure, an instruction to set something up first, or
// nothing yet.
struct TileState {
    struct Value {
        MetricSeries series;
        bool operator==(const Value&) const = default;
    };
    struct Failed {
        QString reason; // shown unchanged
        bool operator==(const Failed&) const = default;
    };
    struct NeedsSetup {
        QString text; // a short instruction, shown unchanged
        bool operator==(const NeedsSetup&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };

    std::variant<Value, Failed, NeedsSetup, Loading> state = Loading {};

    TileState() = default;
    TileState(Value v)
        : state(std::move(v))
    {
    }
    TileState(Failed f)
        : state(std::move(f))
    {
    }
    TileState(NeedsSetup n)
        : state(std::move(n))
    {
    }
    TileState(Loading l)
        : state(l)
    {
    }

    static TileState value(MetricSeries series) { return Value { std::move(series) }; }
    static TileState failed(QString reason) { return Failed { std::move(reason) }; }
    static TileState needsSetup(QString text) { return NeedsSetup { std::move(text) }; }
    static TileState loading() { return Loading {}; }

    // The series of a value; nothing for the other cases.
    const MetricSeries* series() const
    {
        const auto* v = std::get_if<Value>(&state);
        return v ? &v->series : nullptr;
    }
    bool isLoading() const { return std::holds_alternative<Loading>(state); }

    // Different cases are never equal; values compare every field of their series.
    bool operator==(const TileState&) const = default;
};

} // namespace bl
