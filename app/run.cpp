#include "app/run.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/check.h"
#include "app/check_many.h"
#include "app/console.h"
#include "app/evidence_words.h"
#include "app/options.h"
#include "map/definitions.h"
#include "map/editor_words.h"
#include "map/relocation.h"
#include "map/scan_state.h"
#include "map/scanner.h"
#include "runtime/channels.h"
#include "runtime/errors.h"
#include "runtime/refusals.h"
#include "runtime/replace.h"

namespace nudgit {

namespace {

constexpr std::string_view work_file_name = "out.map";
constexpr int input_channel = 1;
constexpr int output_channel = 2;

constexpr std::string_view error_banner = "********** ERROR ***********";

// Runs an action; a failure it raises comes back, with number 0 if none.
// Running out of memory is running out of string space.
template <typename Action>
Failure failure_of(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::bad_alloc&) {
    return Failure{error::out_of_string_space};
  }
  return Failure{0};
}

class Run {
 public:
  // With a record, the run keeps its item list there.
  explicit Run(host::Host& host, RunRecord* record = nullptr)
      : host_(host), console_(host), channels_(host), locks_(host, channels_), record_(record) {
    state_.items = record != nullptr ? &record->items : nullptr;
  }

  int execute(std::string_view command_line) {
    return execute(invocation_of(typed_input_name(command_line), host_.habits()));
  }

  // The check of one map for the check of several: quiet, its report and
  // what it would tell left in the record.
  int check_one(const Invocation& invocation) {
    one_map_ = true;
    console_.silence();
    return execute(invocation);
  }

  int execute(const Invocation& invocation) {
    invocation_ = invocation;
    typed_name_ = invocation_.typed_name;
    name_ = input_name(typed_name_);
    if (invocation_.mode == Mode::version) {
      console_.line("nudgit 1.0");
      return 0;
    }
    // Before the banner: a console that is the map would take the run's
    // lines into the map, the refusal's among them. What is not the map
    // still tells why.
    if (const ChannelTable::ConsoleOnMap on_map = console_on_map();
        on_map.output || on_map.errors) {
      if (on_map.output) {
        console_.silence();
      } else if (invocation_.mode != Mode::check) {
        print_banner();
      }
      errors_silent_ = on_map.errors;
      return take_failure(Failure{error::file_already_open, Cause::console_is_map});
    }
    if (Failure failure = failure_of([&] { work(); }); failure.number != 0) {
      return take_failure(std::move(failure));
    }
    return end_run(status_);
  }

 private:
  // The map's place, made once for the run; a name that cannot be formed
  // (or a folder that cannot be opened) is tried again after the banner,
  // where its refusal is told.
  ChannelTable::ConsoleOnMap console_on_map() {
    if (name_.empty() || invocation_.mode == Mode::help) return {};
    ChannelTable::ConsoleOnMap on_map;
    if (failure_of([&] {
          map_ = channels_.place(name_, typed_name_);
          on_map = channels_.console_on(*map_);
        }).number != 0) {
      return {};
    }
    return on_map;
  }

  void print_banner() {
    console_.line("----- Nudgit 1.0 by Zorp -----");
    console_.line("moves certain Quake entities so they are positioned as you'd expect");
  }

  void work() {
    // The check's standard output is its report alone.
    if (invocation_.mode != Mode::check || name_.empty()) print_banner();
    if (invocation_.mode == Mode::help) {
      for (const std::string& line : help_lines(host_.habits())) console_.line(line);
      return;
    }
    if (!invocation_.misuse.empty()) {
      raise_failure(error::file_not_found, Cause::command_line, invocation_.misuse);
    }

    if (name_.empty()) {
      console_.line("");
      console_.line("usage: nudgit file.map");
      console_.line("       output overwrites original file");
      console_.line("       ne questions to nudgit@example.org");
      return;
    }
    switch (invocation_.mode) {
      case Mode::check:
        if (!one_map_ && several_maps(host_, invocation_)) {
          status_ = check_many(host_, invocation_, console_);
          record(Outcome::checked);
          require_report_read();
          return;
        }
        check();
        require_report_read();
        return;
      case Mode::undo:
        undo();
        return;
      default:
        fix();
        return;
    }
  }

  void fix() {
    // Each name is resolved once, into its place, which every later step
    // goes through. The input first, so that a missing map leaves no work
    // file behind.
    open_the_map();
    work_.emplace(host_, channels_, locks_, channels_.place(work_file_name));
    // Another run on this map, or in this folder (whose out.map this run
    // would share), is refused here, before anything is created or cut; the
    // locks are held until the run ends.
    locks_.hold(*map_, work_->place());
    look_past_text();
    work_->make(output_channel, *map_);
    // A map saved with LF lines gets its marker lines the same way.
    const LineEnd ending = channels_.detect_line_ends(input_channel);
    channels_.write_line(output_channel, marker_line, ending);
    channels_.write_line(output_channel, "", ending);
    console_.line("---- Reading Entities ----");

    // The walls would cost a second reading of the map: only the check
    // reads them. The head tells the editor and the game.
    EditorWords head;
    state_.head = &head;
    if (scan(channels_, input_channel, output_channel, state_) == ScanEnd::already_fixed) {
      channels_.settle_output();
      console_.line(error_banner);
      console_.line("map already fixed, exiting");
      tell("already fixed (it holds the marker line); nothing changed");
      record(Outcome::already_fixed);
      return;
    }
    record_walls();
    channels_.close_all();

    console_.text("fixed");
    console_.number(state_.fixed_count);
    console_.text("entities");
    console_.end_line();
    write_map();
    const EditorEvidence editor = head.editor();
    const Evidence evidence = weigh({{}, editor, head.game(), definitions_of(editor)});
    if (evidence.verdict == Verdict::not_needed) tell("warning: " + reason_words(evidence));
    // Whether the fix pushed items into walls only the check can afford to
    // tell, so every fix points at it; a caller that keeps the item list
    // (the page) shows the evidence itself.
    if (evidence.verdict == Verdict::not_needed || state_.items == nullptr) {
      const std::string name = shell_word(typed_name_, host_.habits());
      tell("see what the fix did with nudgit --check " + name +
           ", and undo it with nudgit --undo " + name);
    }
  }

  // Both ways end alike: the work file takes the map's place, the delete
  // and the rename made so that the map is never gone while the new one is
  // not yet in its place.
  void write_map() {
    console_.line("---- Writing Map ----");
    work_->commit(*map_);
    record(Outcome::replaced);
    console_.line("all done :)");
    warn_of_unmoved_items();
    warn_of_other_names();
  }

  // Its other names still lead to the old map: only this one was fixed (or
  // had the fix undone).
  void warn_of_other_names() {
    if (const std::uint32_t links = map_->opened->links; links > 1) {
      const std::uint32_t others = links - 1;
      tell("warning: " + std::to_string(others) + (others == 1 ? " other name" : " other names") +
           " (hard links) still lead to the old map; only this one leads to the " +
           (invocation_.mode == Mode::undo ? "map with the fix undone" : "fixed map"));
    }
  }

  // The map's place, and the map opened on the input channel. A name that
  // reaches no file is, where it begins with "-", most likely an option
  // mistyped, and where it is several words with a period each, several
  // maps given to a mode that takes one.
  void open_the_map() {
    Failure failure = failure_of([&] {
      if (!map_) map_ = channels_.place(name_, typed_name_);
      channels_.open_map(*map_, input_channel);
    });
    if (failure.number == 0) return;
    const bool reaches_no_file =
        failure.number == error::file_not_found || failure.number == error::path_not_found ||
        (failure.number == error::bad_file_name &&
         !(failure.cause == Cause::name_longer_than_8_3 && !failure.detail.empty()));
    const std::vector<std::string> words = words_of(typed_name_);
    if (reaches_no_file && typed_name_.starts_with('-')) {
      raise_failure(error::file_not_found, Cause::command_line,
                    words.front() + " is no option, and no file is named so; the options are " +
                        std::string(options_in_words()));
    }
    if (reaches_no_file && words.size() > 1 && invocation_.mode != Mode::check &&
        // Not std::ranges::all_of: emscripten's C++ library lacks it.
        std::all_of(words.begin(), words.end(),
                    [](const std::string& word) { return word.find('.') != std::string::npos; })) {
      raise_failure(failure.number, Cause::command_line, one_map_at_a_time_words(host_.habits()));
    }
    throw failure;
  }

  // What makes a file plainly no 8-bit text map, for the fix's refusal
  // and the check's verdict alike.
  static std::string no_8_bit_text_words(const ChannelTable::PastText& past) {
    if (past.utf16_mark)
      return "it begins with a UTF-16 or UTF-32 byte-order mark (text saved as Unicode)";
    return "it holds " + std::to_string(past.nuls_amid) + " NUL bytes amid its text";
  }

  // Before anything is made: a file with data after a Ctrl-Z (a compiled
  // level, an archive, a program) would lose it, for good, to the line
  // rules, and one that is no 8-bit text (UTF-16, a program without a
  // Ctrl-Z) its NUL bytes; a few stray NULs they drop are counted.
  void look_past_text() {
    const ChannelTable::PastText past = channels_.look_past_text(input_channel);
    if (past.data_after_end) {
      raise_failure(error::path_file_access_error, Cause::not_text_map, map_->path);
    }
    if (past.no_8_bit_text()) {
      raise_failure(error::path_file_access_error, Cause::not_8_bit_text, map_->path,
                    no_8_bit_text_words(past));
    }
    if (past.nuls != 0) {
      tell("warning: " + std::to_string(past.nuls) + (past.nuls == 1 ? " NUL byte" : " NUL bytes") +
           " dropped, as the line rules drop them");
    }
  }

  // True when the map's first line is the marker line, looked at before a
  // line is taken (after the line ends are known).
  bool first_line_is_marker() {
    if (channels_.at_end(input_channel)) return false;
    const std::optional<ChannelTable::BufferedLine> first = channels_.buffered_line(input_channel);
    return first && is_marker(first->text, 1);
  }

  // The way back from one fix, with the same places, opens, locks, work
  // file and replace as the fix.
  void undo() {
    open_the_map();
    work_.emplace(host_, channels_, locks_, channels_.place(work_file_name), Direction::undo);
    locks_.hold(*map_, work_->place());
    look_past_text();
    channels_.detect_line_ends(input_channel);
    if (!first_line_is_marker()) {
      tell("not fixed by nudgit (its first line is not the marker line); nothing changed");
      record(Outcome::not_undone);
      status_ = not_advised;
      return;
    }
    work_->make(output_channel, *map_);
    console_.line("---- Reading Entities ----");
    state_.direction = Direction::undo;
    if (scan(channels_, input_channel, output_channel, state_) == ScanEnd::already_fixed) {
      channels_.settle_output();
      tell(std::string("the marker line stands again at line ") +
           std::to_string(state_.line_number) + "; nothing changed");
      record(Outcome::not_undone);
      status_ = not_advised;
      return;
    }
    record_walls();
    channels_.close_all();
    write_map();
    tell("moved back " + std::to_string(state_.moved_count) +
         (state_.moved_count == 1 ? " origin" : " origins") +
         "; the fix rounded coordinates to whole numbers, so a fractional one comes back whole");
  }

  // A verdict whose report never reached standard output tells its reader
  // nothing: the run fails instead of giving the verdict's status.
  void require_report_read() {
    if (const host::Refusal refused = console_.refusal(); refused != host::Refusal::none) {
      raise_failure(transfer_error(refused), Cause::report_not_written);
    }
  }

  // Reads the map twice through the one handle it opens, and writes
  // nothing: no work file, no lock.
  void check() {
    // The check keeps the item list for its report, asked for or not.
    if (state_.items == nullptr) state_.items = &check_items_;
    open_the_map();
    if (const ChannelTable::PastText past = channels_.look_past_text(input_channel);
        past.data_after_end || past.no_8_bit_text()) {
      channels_.close_all();
      const std::string verdict =
          "not a map: " +
          (past.data_after_end
               ? std::string("it holds data after a Ctrl-Z (byte 26), which the fix would lose")
               : no_8_bit_text_words(past) + ", and the fix would drop its NUL bytes for good") +
          "; nudgit refuses it";
      const std::string line = spelled(typed_name_ + ": " + verdict);
      console_.line(line);
      if (record_ != nullptr) {
        record_->report = {line};
        record_->verdict = verdict;
      }
      record(Outcome::checked);
      status_ = not_advised;
      return;
    }
    channels_.read_in_pieces_of(input_channel, check_piece);
    channels_.detect_line_ends(input_channel);
    const bool fixed = first_line_is_marker();
    if (fixed) state_.direction = Direction::undo;
    const ScanEnd end = scan(channels_, input_channel, no_output, state_);
    CheckReport report{typed_name_, *state_.items, fixed, end == ScanEnd::already_fixed,
                       state_.line_number};
    channels_.rewind(input_channel);
    channels_.read_in_pieces_of(input_channel, check_piece);
    channels_.detect_line_ends(input_channel);
    std::uint64_t entities = 0;
    // A caller that keeps the record (the page) draws the brushes near the
    // items; the check of several maps does not.
    const Outlines outlines = record_ != nullptr && !one_map_ ? Outlines::kept : Outlines::left_out;
    report.evidence = gather_evidence(
        channels_, input_channel, *state_.items, fixed ? MapState::fixed : MapState::unfixed,
        [this](const EditorEvidence& editor) { return definitions_of(editor); }, &entities,
        outlines);
    if (record_ != nullptr) {
      record_->entities = entities;
      record_->checked_fixed = fixed;
    }
    report.no_entity_block = entities == 0;
    if (record_ != nullptr) record_->verdict = verdict_and_reason(report);
    channels_.close_all();
    if (record_ != nullptr) {
      record_->report = report_lines(report);
      console_.lines(record_->report);
    } else {
      // Written in blocks as it is made, not held whole.
      std::vector<std::string> block;
      std::size_t bytes = 0;
      write_report(report, [&](std::string&& line) {
        bytes += line.size();
        block.push_back(std::move(line));
        if (bytes >= 64 * 1024) {
          console_.lines(block);
          block.clear();
          bytes = 0;
        }
      });
      console_.lines(block);
    }
    record(Outcome::checked);
    if (record_ != nullptr) record_->evidence = report.evidence;
    status_ = check_status(report);
  }

  void record(Outcome outcome) {
    if (record_ != nullptr) record_->outcome = outcome;
  }

  // A failure after the replace leaves the map replaced.
  void record_failure() {
    if (record_ != nullptr && record_->outcome != Outcome::replaced) {
      record_->outcome = Outcome::failed;
    }
  }

  // The walls of the map the scan has read to its end, for a caller that
  // keeps a record: the input read once more from its start, as the check
  // reads it. The map read carries the fix where the scan undid it.
  void record_walls() {
    if (record_ == nullptr) return;
    const MapState map = state_.direction == Direction::undo ? MapState::fixed : MapState::unfixed;
    channels_.rewind(input_channel);
    channels_.read_in_pieces_of(input_channel, check_piece);
    channels_.detect_line_ends(input_channel);
    record_->entities = 0;
    record_->evidence = gather_evidence(
        channels_, input_channel, record_->items, map,
        [this](const EditorEvidence& editor) { return definitions_of(editor); }, &record_->entities,
        Outlines::kept);
  }

  // The definitions the map was drawn with, read once: the files --defs
  // names, else the file its "_tb_def" or "_def" names. Nothing here
  // raises; what cannot be read is a note of the evidence. A file that
  // --defs names and that cannot be read is told at once.
  const Definitions& definitions_of(const EditorEvidence& editor) {
    if (definitions_) return *definitions_;
    if (!invocation_.definitions.empty()) {
      definitions_ = read_named_definitions(channels_, invocation_.definitions);
      if (invocation_.mode == Mode::fix) {
        for (const std::string& note : definitions_->notes) tell("warning: " + note);
      }
    } else if (editor.definitions_key) {
      definitions_ = read_key_definitions(channels_, definitions_key(editor.definitions_value),
                                          map_->name.directory);
    } else {
      definitions_.emplace();
    }
    return *definitions_;
  }

  // A line on standard error about the map: "nudgit: NAME[:LINE]: WORDS",
  // its control bytes spelled out: a name can hold any byte, and none may
  // drive the terminal.
  void tell(std::string_view words, std::uint64_t line = 0) {
    if (one_map_ && record_ != nullptr) {
      record_->told.push_back((line != 0 ? std::to_string(line) + ": " : std::string()) +
                              spelled(words));
      return;
    }
    if (errors_silent_) return;
    std::string text = "nudgit: ";
    text += typed_name_;
    if (line != 0) {
      text += ':';
      text += std::to_string(line);
    }
    text += ": ";
    text += words;
    host_.write_error_line(spelled(text));
  }

  void warn_of_unmoved_items() {
    for (const ItemWarning& warning : state_.warnings) {
      tell("warning: " + warning_words(warning), warning.line);
    }
    if (state_.warnings_left_out != 0) {
      tell("warning: " + std::to_string(state_.warnings_left_out) + " more items not moved");
    }
    if (state_.coordinate_warnings_left_out != 0) {
      tell("warning: " + std::to_string(state_.coordinate_warnings_left_out) +
           " more coordinates not all numbers");
    }
  }

  // The diagnostic of a failure: its number and text, and in the mapper's
  // words what went wrong, where, and what to do.
  void diagnose(Failure failure) {
    std::uint64_t line = 0;
    switch (line_shown(failure.cause)) {
      case LineShown::number_and_text:
        failure.subject = shown_text(state_.current_line);
        line = state_.line_number;
        break;
      case LineShown::number:
        line = state_.line_number;
        break;
      case LineShown::none:
        break;
    }
    // A map line is shown as it is; a path as the system's users type it.
    if (subject_is_path(failure.cause)) failure.subject = host_.path_for_people(failure.subject);
    // The alias to type, as a command line takes it as one word.
    if (failure.cause == Cause::name_longer_than_8_3 && !failure.detail.empty()) {
      failure.detail = shell_word(failure.detail, host_.habits());
    }
    std::string words = "error " + std::to_string(failure.number) + " (";
    words += error_text(failure.number);
    words += ')';
    const std::size_t number_said = words.size();
    // The way back leaves the map with the fix undone where the fix leaves
    // the fixed map, and says so in words of its own.
    const Direction direction = invocation_.mode == Mode::undo ? Direction::undo : Direction::fix;
    if (const std::string what = failure_words(failure, direction); !what.empty()) {
      words += ": ";
      words += what;
    }
    if (record_ != nullptr) {
      record_->failure_line = line;
      record_->failure_words = words.substr(std::min(words.size(), number_said + 2));
    }
    tell(words, line);
  }

  // Where every failure goes: to the trap while it can take one, else to
  // the fatal report. The trap is taken once; after it, and once the run is
  // ending, nothing is trapped.
  int take_failure(Failure failure) {
    // A write-out the host has not yet handed to the system came before
    // this failure; if it failed, the run stopped there.
    if (!trap_busy_) {
      if (Failure earlier = failure_of([&] { channels_.settle_output(); }); earlier.number != 0) {
        failure = std::move(earlier);
      }
    }
    const ErrorNumber number = failure.number;
    current_error_ = number;
    if (number >= 256 || trap_busy_) return fatal_report(std::move(failure));
    trap_busy_ = true;
    record_failure();
    if (record_ != nullptr) record_->failure = failure;
    console_.line(error_banner);
    console_.number(static_cast<std::int32_t>(number));
    console_.text("- doh, something went wrong, exiting");
    console_.end_line();
    diagnose(std::move(failure));
    return end_run(number);
  }

  // Every run ends here: whatever is still open is written out and closed.
  int end_run(int status) {
    current_error_ = 0;
    trap_busy_ = true;
    if (Failure failure = failure_of([&] { channels_.close_all(); }); failure.number != 0) {
      return take_failure(std::move(failure));
    }
    locks_.release_holds();
    return status;
  }

  void print_report(ErrorNumber number) {
    console_.end_line();
    console_.text(error_text(number));
    console_.text(message_text(message::in));
    console_.text(message_text(message::line));
    console_.text(message_text(message::no_line_number_in));
    console_.text(message_text(message::module));
    console_.text("NUDGIT  ");
    console_.text(message_text(message::at_address));
    // The tool keeps no addresses worth showing.
    console_.text("0000:0000");
    console_.end_line();
  }

  int fatal_report(Failure failure) {
    const ErrorNumber number = current_error_;
    record_failure();
    print_report(number);
    diagnose(std::move(failure));
    // Every file that can still be closed is closed; one that fails has been
    // dropped and gets a report of its own.
    while (channels_.any_open()) {
      if (Failure next = failure_of([&] { channels_.close_all(); }); next.number != 0) {
        print_report(next.number);
        diagnose(std::move(next));
      }
    }
    // The run's files are done with: a key wait must not hold off other runs.
    locks_.release_holds();
    if (host_.input_is_terminal() && host_.output_is_terminal()) {
      console_.end_line();
      console_.text(message_text(message::hit_any_key));
      host_.wait_for_key();
      console_.end_line();
    }
    // An exit status has eight bits.
    return number <= 255 ? number : 255;
  }

  // The exit status of a check that advises against the fix, and of a way
  // back refused.
  static constexpr int not_advised = 1;
  // The check reads the map twice and writes nothing: larger reads than the
  // run's blocks make it quicker than a fix.
  static constexpr std::size_t check_piece = 64 * 1024;

  host::Host& host_;
  Invocation invocation_;
  std::string name_;
  int status_ = 0;
  Console console_;
  ChannelTable channels_;
  Locks locks_;
  // The fix's or the way back's, from its place on; told by the channel
  // table at its first write-out, so it outlives every close.
  std::optional<WorkFile> work_;
  std::string typed_name_;
  std::optional<Place> map_;
  std::optional<Definitions> definitions_;  // read once, by definitions_of
  ScanState state_;
  ItemList check_items_;
  RunRecord* record_ = nullptr;
  ErrorNumber current_error_ = 0;
  bool trap_busy_ = false;
  // Standard error is the map itself: nothing is told there.
  bool errors_silent_ = false;
  // A check of one map among several: the name is one map, whatever its
  // words, and nothing reaches the console.
  bool one_map_ = false;
};

}  // namespace

std::string command_line_text(std::span<const std::string_view> arguments) {
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text += ' ';
    text += arguments[i];
  }
  return text;
}

std::string typed_input_name(std::string_view command_line) {
  const std::size_t start = command_line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const std::string_view name = command_line.substr(start);
  return std::string(name.substr(0, name.find_first_of(std::string_view("\r\0", 2))));
}

std::string input_name(std::string_view command_line) {
  std::string name = typed_input_name(command_line);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

int run(host::Host& host, std::string_view command_line) {
  Run run(host);
  return run.execute(command_line);
}

int run(host::Host& host, std::string_view command_line, RunRecord& record) {
  record = RunRecord{};
  Run run(host, &record);
  return run.execute(command_line);
}

int run_program(host::Host& host, std::string_view command_line) {
  const int status = run(host, command_line);
  if (host.console_of_its_own()) {
    host.write_error_line("nudgit: press a key to close this window");
    host.wait_for_key();
  }
  return status;
}

int check_one_map(host::Host& host, const Invocation& invocation, RunRecord& record) {
  record = RunRecord{};
  Run run(host, &record);
  return run.check_one(invocation);
}

}  // namespace nudgit
