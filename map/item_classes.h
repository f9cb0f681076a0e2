// The five item classes and how far the fix moves each: the one table that
// the help text, the web page's script and the fuzz model are held to.
#pragma once

#include <array>
#include <string_view>

#include "map/items.h"

namespace nudgit {

struct ItemClass {
  std::string_view classname;
  ItemKind kind;
  int offset;  // added to x and to y by the fix
};

// Searched in this order; the first exact, case-sensitive match wins.
inline constexpr std::array item_classes{
    ItemClass{"item_cells", 1, -16},  ItemClass{"item_rockets", 2, -8},
    ItemClass{"item_shells", 3, -16}, ItemClass{"item_spikes", 4, -16},
    ItemClass{"item_health", 5, -16},
};

// The class of this classname value, or nullptr.
constexpr const ItemClass* class_named(std::string_view classname) {
  for (const ItemClass& item : item_classes) {
    if (item.classname == classname) return &item;
  }
  return nullptr;
}

// The class of an item kind, or nullptr for 0 and unknown kinds.
constexpr const ItemClass* class_of_kind(ItemKind kind) {
  for (const ItemClass& item : item_classes) {
    if (item.kind == kind) return &item;
  }
  return nullptr;
}

}  // namespace nudgit
