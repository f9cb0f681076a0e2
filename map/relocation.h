// Moving the origins of item entities.
#pragma once

#include "map/scan_state.h"

namespace nudgit {

// The key line handler: looks at one line inside an entity that is not a
// brace line. A classname line naming an item class sets the item kind and
// counts the entity; an origin line has its three coordinates read (for any
// entity) and, in an item entity, is rewritten in place with x and y moved.
// Raises 5 for a classname or origin value without the space it needs, 6 for
// a coordinate out of range, also after moving, 13 for a bad type suffix.
void handle_key_line(Line& line, ScanState& state);

}  // namespace nudgit
