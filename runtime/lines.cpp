#include "runtime/lines.h"

#include "runtime/errors.h"

namespace nudgit {

namespace {

// A line is a text like any other: 32,767 bytes or more is too long.
void append_to_line(Line& line, std::string_view bytes) {
  if (line.size() + bytes.size() >= max_text_length) {
    raise_failure(error::illegal_function_call, Cause::line_too_long);
  }
  line.append(bytes);
}

}  // namespace

std::size_t LineReader::take(std::string_view bytes, Line& line) {
  std::size_t at = 0;
  if (carriage_return_pending_ && !bytes.empty()) {
    // The CR taken last time is decided by the byte that now comes first.
    carriage_return_pending_ = false;
    const char pair[2] = {'\r', bytes.front()};
    const ByteRule rule = rule_at(std::string_view(pair, 2), rules_, after_line_feed_, true);
    if (rule.kind == ByteRule::ends_line) {
      ended_ = true;
      end_ = rule.end;
      return rule.ending_size - 1;
    }
    append_to_line(line, "\r");
    after_line_feed_ = false;
  }
  while (at != bytes.size()) {
    // Most bytes of a map are ones that no line rule is about: they are
    // taken a run at a time.
    const char* const begin = bytes.data() + at;
    const char* const stop = find_special(begin, bytes.data() + bytes.size());
    if (stop != begin) {
      append_to_line(line, std::string_view(begin, static_cast<std::size_t>(stop - begin)));
      at += static_cast<std::size_t>(stop - begin);
      after_line_feed_ = false;
      if (at == bytes.size()) break;
    }
    const ByteRule rule = rule_at(bytes.substr(at), rules_, after_line_feed_, true);
    switch (rule.kind) {
      case ByteRule::text:
        append_to_line(line, bytes.substr(at, 1));
        after_line_feed_ = bytes[at] == '\n';
        ++at;
        break;
      case ByteRule::dropped:
        // Dropped, it still parts an LF before it from a CR after it.
        after_line_feed_ = false;
        ++at;
        break;
      case ByteRule::ends_line:
        ended_ = true;
        end_ = rule.end;
        return at + rule.ending_size;
      case ByteRule::ends_input:
        met_end_of_input_ = true;
        return at;
      case ByteRule::undecided:
        carriage_return_pending_ = true;
        return at + 1;
    }
  }
  return at;
}

LineEnd LineReader::finish(Line& line) {
  if (carriage_return_pending_) {
    carriage_return_pending_ = false;
    if (rule_at("\r", rules_, after_line_feed_, false).kind == ByteRule::text) {
      append_to_line(line, "\r");
    }
  }
  ended_ = true;
  end_ = rules_.model;
  return end_;
}

bool FirstEndingSearch::take(char* buffer, std::size_t count) {
  const char* const block = buffer + kept_;
  for (std::size_t i = 0; i < count; ++i) {
    const char byte = block[i];
    if (byte == '\0') {
      if (kept_ == 0) {
        buffer[kept_++] = byte;
        nul_kept_ = 1;
      }
      continue;
    }
    if (byte == '\r' || byte == '\n' || byte == ctrl_z) {
      model_ = byte == '\n' && goes_on() ? LineEnd::lf : LineEnd::cr_lf;
      // The rest of the block stays as it was read.
      std::memmove(buffer + kept_, block + i, count - i);
      kept_ += count - i;
      return true;
    }
    buffer[kept_++] = byte;
  }
  return false;
}

}  // namespace nudgit
