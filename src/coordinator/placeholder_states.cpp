/*
 * Picks one state from the sign-in flag and stores it under each widget's id, so an empty list
 * gives an empty hash.
 */
#include "coordinator/placeholder_states.h"

using namespace Qt::StringLiterals;

namespace bl::PlaceholderStates {

QHash<QString, TileState> signInPlaceholderStates(const QList<NotchWidget>& widgets, bool signedIn)
{
    const TileState state = signedIn ? TileState::loading() : TileState::needsSetup(u"Sign in"_s);
    QHash<QString, TileState> states;
    for (const NotchWidget& w : widgets)
        states.insert(w.id, state);
    return states;
}

} // namespace bl::PlaceholderStates
