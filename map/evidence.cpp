#include "map/evidence.h"

namespace nudgit {

struct EvidenceReader::State {
  std::vector<MovedItem> items;
};

EvidenceReader::EvidenceReader() : state_(std::make_unique<State>()) {}
EvidenceReader::~EvidenceReader() = default;

void EvidenceReader::note_moved_item(const MovedItem& item) {
  state_->items.push_back(item);
}

void EvidenceReader::note_line(std::uint64_t, std::string_view) {}

void EvidenceReader::read_wall_line(std::uint64_t, std::string_view) {}

Evidence EvidenceReader::weigh() const {
  Evidence evidence;
  for (const MovedItem& item : state_->items) evidence.items.push_back({item});
  return evidence;
}

std::string_view verdict_words(Verdict verdict) {
  switch (verdict) {
    case Verdict::fix_looks_right:
      return "the fix looks right";
    case Verdict::not_needed:
      return "the map looks like it does not need the fix";
    case Verdict::no_evidence:
      break;
  }
  return "no evidence either way";
}

std::string reason_words(const Evidence&) {
  return {};
}

}  // namespace nudgit
