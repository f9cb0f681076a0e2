#include "app/run.h"

#include <new>

#include "app/console.h"
#include "map/scan_state.h"
#include "map/scanner.h"
#include "runtime/channels.h"
#include "runtime/errors.h"
#include "runtime/replace.h"

namespace nudgit {

namespace {

constexpr std::string_view work_file_name = "out.map";
constexpr int input_channel = 1;
constexpr int output_channel = 2;

constexpr std::string_view error_banner = "********** ERROR ***********";

// Runs an action; a failure it raises comes back as its number, 0 if none.
// Running out of memory is running out of string space.
template <typename Action>
ErrorNumber failure_of(Action&& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  } catch (const std::bad_alloc&) {
    return error::out_of_string_space;
  }
  return 0;
}

class Run {
 public:
  explicit Run(host::Host& host)
      : host_(host), console_(host), channels_(host), replacement_(host, channels_) {}

  int execute(std::string_view command_line) {
    if (const ErrorNumber failure = failure_of([&] { work(command_line); })) {
      return take_failure(failure);
    }
    return end_run(0);
  }

 private:
  void work(std::string_view command_line) {
    console_.line("----- Nudgit 1.0 by Zorp -----");
    console_.line("moves certain Quake entities so they are positioned as you'd expect");

    const std::string name = input_name(command_line);
    // Kept beside the name, to tell apart maps that differ only in letter case.
    channels_.set_typed_spelling(typed_input_name(command_line));
    if (name.empty()) {
      console_.line("");
      console_.line("usage: nudgit file.map");
      console_.line("       output overwrites original file");
      console_.line("       ne questions to nudgit@example.org");
      return;
    }

    ScanState state;
    // The input first, so that a missing map leaves no work file behind.
    channels_.open_input(name, input_channel);
    // Another run on this map, or in this folder (whose out.map this run
    // would share), is refused here, before anything is created or cut; the
    // locks are held until the run ends.
    replacement_.hold(input_channel, work_file_name);
    channels_.open_output(work_file_name, output_channel, input_channel);
    // A map saved with LF lines gets its marker lines the same way.
    const LineEnd ending = channels_.detect_line_ends(input_channel);
    channels_.write_line(output_channel, marker_line, ending);
    channels_.write_line(output_channel, "", ending);
    console_.line("---- Reading Entities ----");

    if (scan(channels_, input_channel, output_channel, state) == ScanEnd::already_fixed) {
      console_.line(error_banner);
      console_.line("map already fixed, exiting");
      return;
    }
    channels_.close_all();

    console_.text("fixed");
    console_.number(state.fixed_count);
    console_.text("entities");
    console_.end_line();
    console_.line("---- Writing Map ----");

    // The delete and the rename, made so that the map is never gone while
    // the fixed one is not yet in its place.
    replacement_.replace_file(work_file_name, name);
    console_.line("all done :)");
  }

  // Where every failure goes: to the trap while it can take one, else to
  // the fatal report. The trap is taken once; after it, and once the run is
  // ending, nothing is trapped.
  int take_failure(ErrorNumber number) {
    current_error_ = number;
    if (number >= 256 || trap_busy_) return fatal_report();
    trap_busy_ = true;
    console_.line(error_banner);
    console_.number(static_cast<std::int32_t>(number));
    console_.text("- doh, something went wrong, exiting");
    console_.end_line();
    return end_run(number);
  }

  // Every run ends here: whatever is still open is written out and closed.
  int end_run(int status) {
    current_error_ = 0;
    trap_busy_ = true;
    if (const ErrorNumber failure = failure_of([&] { channels_.close_all(); })) {
      return take_failure(failure);
    }
    replacement_.release_holds();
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

  int fatal_report() {
    const ErrorNumber number = current_error_;
    print_report(number);
    // Every file that can still be closed is closed; one that fails has been
    // dropped and gets a report of its own.
    while (channels_.any_open()) {
      if (const ErrorNumber failure = failure_of([&] { channels_.close_all(); })) {
        print_report(failure);
      }
    }
    // The run's files are done with: a key wait must not hold off other runs.
    replacement_.release_holds();
    if (host_.input_is_terminal() && host_.output_is_terminal()) {
      console_.end_line();
      console_.text(message_text(message::hit_any_key));
      host_.wait_for_key();
      console_.end_line();
    }
    // An exit status has eight bits.
    return number <= 255 ? number : 255;
  }

  host::Host& host_;
  Console console_;
  ChannelTable channels_;
  Replacement replacement_;
  ErrorNumber current_error_ = 0;
  bool trap_busy_ = false;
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

}  // namespace nudgit
