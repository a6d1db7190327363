#pragma once

#include "notch/model/notch_inputs.h"

#include <utility>

namespace bl::test {

// Writes a record of the view model or the window controller whole, as the application does, with
// `edit` applied to its current value.
template <class Owner, class Edit> void editInputs(Owner& owner, Edit edit)
{
    NotchPanelInputs inputs = owner.inputs();
    edit(inputs);
    owner.setInputs(std::move(inputs));
}

template <class Owner, class Edit> void editTileData(Owner& owner, Edit edit)
{
    NotchTileData data = owner.tileData();
    edit(data);
    owner.setTileData(std::move(data));
}

} // namespace bl::test
