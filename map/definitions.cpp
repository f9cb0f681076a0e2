/*
 * Finds the box that definition files give the item classes, and says in words where it came from.
 * Text fetched through the channel table goes to a DefinitionReader, which splits FGD text into
 * tokens or scans QUAKED headers and gathers classes, notes and file names in one State. Bases are
 * resolved in result(), after the reading, so a base may come later than the class that names it,
 * or from another file. A key that names a bundled file, or a known mod file that is not found, is
 * answered from fixed tables instead. Limits on files, bytes, includes, classes and notes bound
 * the work and the memory whatever the text holds.
 */
#include "map/definitions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "map/editor_text.h"
#include "runtime/names.h"

namespace nudgit {

namespace {

// Cuts at either kind of slash, as a map's key may be written with both. A path that ends in a
// slash gives an empty name, which read_key_definitions tests for before it searches by name.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Keeps the slash of a root: "/maps/e1" gives "/maps", "/maps" gives "/", and "C:/quake" gives
// "C:/". A root is its own folder, and the climb in read_key_definitions stops on that; a path
// with no slash gives an empty folder.
std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0 || path[slash - 1] == ':') return std::string(path.substr(0, slash + 1));
  return std::string(path.substr(0, slash));
}

// A number as a definition file writes one: a sign, digits, a point and
// digits. Nothing for anything else, or for more than 24 characters.
std::optional<double> number_of(std::string_view text) {
  // The empty text must go first, since text[0] is read below. The bound on length keeps the value
  // finite and the scale above 0, on which the test for a second point rests.
  if (text.empty() || text.size() > 24) return std::nullopt;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++i;
  double value = 0;
  double scale = 0;  // 0 before the point, then the place of the next digit
  bool digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    // A second point finds the scale already set and falls through to the refusal, so "1.2.3" is
    // no number.
    if (c == '.' && scale == 0) {
      scale = 0.1;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        // For "12.5" the value is 12 at the point and the scale 0.1; the 5 adds 0.5 and the scale
        // goes on to 0.01.
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else {
      return std::nullopt;
    }
  }
  // A lone "-" or "." gets this far without a digit. "5." and ".5" both pass.
  if (!digits) return std::nullopt;
  return negative ? -value : value;
}

// A coordinate for people: whole numbers as such, others with up to three
// decimals.
std::string number_text(double value) {
  char text[40];
  // The bound keeps the cast below within the range of long long. A negative zero, which halving a
  // size of 0 makes in read_size, passes through the integer and prints as "0".
  if (std::fabs(value) < 1e9 && value == std::round(value)) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  } else {
    std::snprintf(text, sizeof text, "%.3g", value);
  }
  return text;
}

std::string vector_text(const std::array<double, 3>& v) {
  return number_text(v[0]) + " " + number_text(v[1]) + " " + number_text(v[2]);
}

// A line number and the file, for the notes: "quake.fgd line 12".
std::string at_line(std::string_view file, std::uint64_t line) {
  return std::string(file) + " line " + std::to_string(line);
}

// ---- FGD text, as tokens.

struct Token {
  // An at_word is a word that begins with "@"; an "@" further on in a word has no such meaning.
  enum class Kind : std::uint8_t { end, at_word, word, string, punct } kind = Kind::end;
  // A view into the file's text, not a copy: a token is good only while the DefinitionText it was
  // cut from lives.
  std::string_view text;
  std::uint64_t line = 0;
};

// These end a word and stand as tokens of their own, with or without blanks around them. The minus
// sign is not among them, so "-16" reaches number_of as one word.
bool is_punct(char c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '=':
    case ':':
    case ',':
    case '+':
      return true;
    default:
      return false;
  }
}

// What parts a definition file's words: any byte up to the space, line
// ends and tabs among them; more than the blanks of a map's line.
bool is_white_space(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and letters
  // beyond ASCII would count as blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

// Splits FGD text into tokens. Comments ("//" to the end of the line, and
// "/* */" as some files have them) and blanks go; a string is one token
// from quote to quote, whatever it holds, lines included. One token of
// look-ahead. Each byte is looked at once.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token next() {
    // A token already looked at is handed out before the text is scanned further, so peek() and
    // next() give the same sequence.
    if (peeked_) {
      const Token token = *peeked_;
      peeked_.reset();
      return token;
    }
    return scan();
  }
  // The reference is to the kept token, which next() clears: copy the token before taking it, as
  // read_class does.
  const Token& peek() {
    if (!peeked_) peeked_ = scan();
    return *peeked_;
  }
  // A string that ran to the end of the text: the line it began on.
  std::uint64_t unended_string() const { return unended_string_; }

 private:
  Token scan() {
    skip_blanks_and_comments();
    // The end is given again at every further call, so a caller that took it in the middle of a
    // declaration does no harm to the loop in read_fgd.
    if (pos_ >= text_.size()) return {Token::Kind::end, {}, line_};
    const std::uint64_t line = line_;
    const char c = text_[pos_];
    if (c == '"') {
      const std::size_t start = ++pos_;
      while (pos_ < text_.size() && text_[pos_] != '"') {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // Lines count from 1, so 0 is free to mean that no string ran on. Such a string holds all
      // the rest of the text as its body.
      if (pos_ >= text_.size()) unended_string_ = line;
      const std::string_view body = text_.substr(start, pos_ - start);
      if (pos_ < text_.size()) ++pos_;
      return {Token::Kind::string, body, line};
    }
    if (is_punct(c)) return {Token::Kind::punct, text_.substr(pos_++, 1), line};
    // The first byte is taken untested: blanks, comments, quotes and punctuation are ruled out by
    // now. Thus a word has at least one byte and the scan always moves on, even at a lone "/".
    const std::size_t start = pos_++;
    // A comment ends a word with no blank between, so "light//old" gives "light", while
    // "progs/armor.mdl" stays whole.
    while (pos_ < text_.size() && !is_white_space(text_[pos_]) && !is_punct(text_[pos_]) &&
           text_[pos_] != '"' && !comment_at(pos_)) {
      ++pos_;
    }
    const std::string_view word = text_.substr(start, pos_ - start);
    return {c == '@' ? Token::Kind::at_word : Token::Kind::word, word, line};
  }

  bool comment_at(std::size_t at) const {
    return at + 1 < text_.size() && text_[at] == '/' &&
           (text_[at + 1] == '/' || text_[at + 1] == '*');
  }

  void skip_blanks_and_comments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (is_white_space(c)) {
        ++pos_;
      } else if (comment_at(pos_) && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (comment_at(pos_)) {
        pos_ += 2;
        while (pos_ < text_.size() &&
               !(text_[pos_] == '*' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/')) {
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        // In a comment that never ends the loop stops at the end of the text, and two more bytes
        // would put the position past it.
        pos_ = std::min(pos_ + 2, text_.size());
      } else {
        return;
      }
    }
  }

  // The text must outlive the lexer and its tokens.
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::optional<Token> peeked_;
  std::uint64_t unended_string_ = 0;
};

// A box as a file gives it.
struct SizeDef {
  Box box;
  std::uint64_t line = 0;
  std::string written;
};

// A class as its header gives it. The size is absent when the header has none that was understood,
// and the bases are names still to be looked up; line is that of the "@" word or the marker, while
// the size keeps its own.
struct ClassDef {
  std::string kind;  // "@PointClass"
  std::string file;
  std::uint64_t line = 0;
  std::optional<SizeDef> size;
  std::vector<std::string> bases;
};

// Arguments kept of one "name(...)" of a class header; the rest are passed
// over.
inline constexpr std::size_t arguments_kept = 64;
inline constexpr std::size_t bases_kept = 32;
inline constexpr std::size_t notes_kept = 32;

}  // namespace

// The corner case looks at the low corner alone. For the centred case only x and y must mirror
// each other, whatever the height: -16 -16 -24 to 16 16 32 is centred.
BoxPlacement placement_of(const Box& box) {
  if (box.mins == std::array<double, 3>{0, 0, 0}) return BoxPlacement::corner;
  if (box.mins[0] < 0 && box.mins[1] < 0 && box.mins[0] == -box.maxs[0] &&
      box.mins[1] == -box.maxs[1]) {
    return BoxPlacement::centred;
  }
  return BoxPlacement::other;
}

// One placement for all the items: those without a box are passed over, and two that differ make
// it other. If no item has a box, it stays not_given.
BoxPlacement Definitions::placement() const {
  BoxPlacement seen = BoxPlacement::not_given;
  for (const DrawnBox& item : items) {
    if (item.placement == BoxPlacement::not_given) continue;
    if (seen == BoxPlacement::not_given) {
      seen = item.placement;
    } else if (seen != item.placement) {
      return BoxPlacement::other;
    }
  }
  return seen;
}

// What the reads gather, shared by all files given to one reader and by their includes; the limits
// therefore hold for the whole set, not per file.
struct DefinitionReader::State {
  std::map<std::string, ClassDef, std::less<>> classes;
  std::vector<std::string> notes;
  std::size_t notes_dropped = 0;
  std::vector<std::string> files;
  // Paths as the fetch gave them, entered before the file is read, so that files which include
  // each other come to an end.
  std::set<std::string> paths_read;
  std::size_t bytes_read = 0;
  bool classes_full = false;
  std::size_t fetches = 0;  // includes fetched
  bool fetches_full = false;

  // Notes past the limit are counted but not kept, and result() tells their number in a last line.
  void note(std::string line) {
    if (notes.size() < notes_kept) {
      notes.push_back(std::move(line));
    } else {
      ++notes_dropped;
    }
  }

  void define(std::string name, ClassDef def) {
    // A name already there may still be replaced when the map is full, since that adds nothing.
    // Below the limit too, a later definition takes the place of an earlier one with the same
    // name.
    if (classes.size() >= definition_classes_limit && !classes.contains(name)) {
      if (!classes_full) {
        note(at_line(def.file, def.line) + ": more than " +
             std::to_string(definition_classes_limit) + " classes; the rest are not read");
      }
      classes_full = true;
      return;
    }
    classes[std::move(name)] = std::move(def);
  }

  void read_file(const DefinitionText& file, const IncludeFetch& fetch, int depth);
  void read_fgd(const DefinitionText& file, const IncludeFetch& fetch, int depth);
  void read_def(const DefinitionText& file);
  void read_class(Lexer& lexer, const Token& at, const std::string& file);
  void read_size(const std::vector<Token>& arguments, const Token& name, const std::string& file,
                 ClassDef& def);
  void include(const Token& name, const DefinitionText& from, const IncludeFetch& fetch, int depth);

  // The box a class is drawn with: its own size, else the first its bases
  // give, depth first, each class looked at once.
  const ClassDef* sized(std::string_view name, int depth, std::set<std::string_view>& seen) const {
    // The set holds views of the map's own keys, which stay put while the classes are not changed.
    const auto found = classes.find(name);
    // A class met a second time gives nothing, so bases that name each other in a circle end here,
    // as does a base that no file defines.
    if (found == classes.end() || !seen.insert(found->first).second) return nullptr;
    if (found->second.size) return &found->second;
    // At the depth limit a class may still give its own size, tested just above, but its bases are
    // no longer followed.
    if (depth >= definition_base_depth) return nullptr;
    for (const std::string& base : found->second.bases) {
      if (const ClassDef* def = sized(base, depth + 1, seen)) return def;
    }
    return nullptr;
  }
};

DefinitionReader::DefinitionReader() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because the unique_ptr has to know the type to delete it.
DefinitionReader::~DefinitionReader() = default;

// May be called for several files in turn. They add to the same State, so the order matters: of
// two classes with one name the later read stays.
void DefinitionReader::read(const DefinitionText& file, const IncludeFetch& fetch) {
  state_->read_file(file, fetch, 0);
}

void DefinitionReader::note(std::string line) {
  state_->note(std::move(line));
}

void DefinitionReader::State::read_file(const DefinitionText& file, const IncludeFetch& fetch,
                                        int depth) {
  // Text without a path has no identity to compare and is read each time it is given.
  if (!file.path.empty() && !paths_read.insert(file.path).second) return;  // read already
  if (files.size() >= definition_files_limit) {
    note(file.name + ": more than " + std::to_string(definition_files_limit) +
         " definition files; not read");
    return;
  }
  // Written as a subtraction so that no sum can overflow, with the min to keep the subtraction
  // from wrapping. With 10 bytes left of the limit, a file of 11 is refused whole, and a smaller
  // one after it may still be read.
  if (file.text.size() > definition_total_limit - std::min(bytes_read, definition_total_limit)) {
    note(file.name + ": the definitions read pass " +
         std::to_string(definition_total_limit / (1024 * 1024)) + " MiB; not read");
    return;
  }
  bytes_read += file.text.size();
  files.push_back(file.name);
  const bool quaked = file.text.find("/*QUAKED") != std::string::npos;
  // The ending of the name decides first. For any other ending the text does: a QUAKED marker and
  // no "@" anywhere means the older form, and all else is read as FGD.
  const bool def =
      ends_with_letters(file.name, ".def") ||
      (!ends_with_letters(file.name, ".fgd") && quaked && file.text.find('@') == std::string::npos);
  if (def) {
    read_def(file);
  } else {
    read_fgd(file, fetch, depth);
  }
}

void DefinitionReader::State::read_fgd(const DefinitionText& file, const IncludeFetch& fetch,
                                       int depth) {
  Lexer lexer(file.text);
  for (Token token = lexer.next(); token.kind != Token::Kind::end; token = lexer.next()) {
    // Class bodies are passed over here token by token. As a string is one token, an "@" within a
    // description starts no declaration.
    if (token.kind != Token::Kind::at_word) continue;
    if (equal_ignoring_case(token.text, "@include")) {
      const Token name = lexer.next();
      if (name.kind == Token::Kind::string) {
        include(name, file, fetch, depth);
      } else {
        note(at_line(file.name, token.line) + ": @include names no file");
      }
    } else if (ends_with_letters(token.text, "class")) {
      read_class(lexer, token, file.name);
    }
    // Other declarations (@mapsize, @AutoVisGroup, ...) say nothing of boxes.
  }
  // Said because such a string swallows the rest of the file, and classes after the open quote
  // would otherwise be absent without a word.
  if (lexer.unended_string() != 0) {
    note(at_line(file.name, lexer.unended_string()) + ": a string that never ends");
  }
}

void DefinitionReader::State::include(const Token& name, const DefinitionText& from,
                                      const IncludeFetch& fetch, int depth) {
  const std::string where = at_line(from.name, name.line);
  // A reader given no fetch passes over includes without a note.
  if (!fetch) return;
  // The file given to read() has depth 0, so an include at exactly the limit is still read.
  if (depth + 1 > definition_include_depth) {
    note(where + ": @include \"" + std::string(name.text) + "\" lies deeper than " +
         std::to_string(definition_include_depth) + " includes; not read");
    return;
  }
  // Each include costs a read, whether or not the file turns out to be
  // one read already: their number is bounded, not only the files kept.
  if (fetches >= definition_files_limit) {
    if (!fetches_full) {
      note(where + ": more than " + std::to_string(definition_files_limit) +
           " includes; the rest are not read");
    }
    fetches_full = true;
    return;
  }
  // Counted before the fetch, so that includes which fail use up the number as well.
  ++fetches;
  std::string why;
  // A relative name is looked up from the folder of the file that includes it, not from that of
  // the first file.
  const std::optional<DefinitionText> included = fetch(name.text, from.folder, why);
  if (!included) {
    note(where + ": @include \"" + std::string(name.text) + "\" could not be read: " + why);
    return;
  }
  read_file(*included, fetch, depth + 1);
}

// Reads a header such as "@PointClass base(Item) size(0 0 0, 32 32 56) = item_health" up to the
// name and defines the class. The body is left to the loop in read_fgd.
void DefinitionReader::State::read_class(Lexer& lexer, const Token& at, const std::string& file) {
  ClassDef def;
  def.kind = std::string(at.text);
  def.file = file;
  def.line = at.line;
  for (;;) {
    // Looked at before it is taken: an "@" word here belongs to the next declaration and must stay
    // for read_fgd.
    const Token token = lexer.peek();
    if (token.kind == Token::Kind::end || token.kind == Token::Kind::at_word) {
      note(at_line(file, at.line) + ": " + def.kind + " without a name");
      return;  // the next declaration is read as such
    }
    lexer.next();
    if (token.kind == Token::Kind::punct && token.text == "=") {
      const Token name = lexer.peek();
      if (name.kind != Token::Kind::word) {
        note(at_line(file, at.line) + ": " + def.kind + " without a name");
        return;
      }
      lexer.next();
      define(std::string(name.text), std::move(def));
      return;
    }
    // Only a word directly followed by "(" opens an argument list; other words and stray
    // punctuation are passed over.
    if (token.kind != Token::Kind::word || lexer.peek().text != "(") continue;
    lexer.next();
    // The arguments up to the matching ")", strings and nested parentheses
    // (a model expression) passed over as they come.
    std::vector<Token> arguments;
    // Counts the "(" just taken. In "model(a(b))" it goes to 2 at the inner "(", back to 1, and
    // reaches 0 at the last ")", which is not kept as an argument.
    int open = 1;
    bool too_many = false;
    for (;;) {
      const Token argument = lexer.peek();
      if (argument.kind == Token::Kind::end || argument.kind == Token::Kind::at_word) break;
      lexer.next();
      if (argument.kind == Token::Kind::punct && argument.text == "(") ++open;
      if (argument.kind == Token::Kind::punct && argument.text == ")" && --open == 0) break;
      // Past the limit the tokens are still taken, or the matching ")" would not be found. A size
      // with that many is refused as a whole below, while base(...) uses those that were kept.
      if (arguments.size() < arguments_kept) {
        arguments.push_back(argument);
      } else {
        too_many = true;
      }
    }
    if (open != 0) {
      note(at_line(file, token.line) + ": " + std::string(token.text) + "( never closed");
      // The list stopped before an "@" word or the end, so the next turn meets the same token and
      // leaves the class without defining it.
      continue;
    }
    if (equal_ignoring_case(token.text, "size")) {
      if (too_many) {
        note(at_line(file, token.line) + ": size(...) not understood");
      } else {
        read_size(arguments, token, file, def);
      }
    } else if (equal_ignoring_case(token.text, "base")) {
      // Commas are punctuation and drop out here. The names are kept in the order written, which
      // is the order sized() tries them in.
      for (const Token& base : arguments) {
        if (base.kind == Token::Kind::word && def.bases.size() < bases_kept) {
          def.bases.emplace_back(base.text);
        }
      }
    }
  }
}

// Takes three numbers, or six with or without a comma in the middle. When the arguments are not
// understood, def.size is left as it was, so that a class without a size of its own can still get
// one from its bases.
void DefinitionReader::State::read_size(const std::vector<Token>& arguments, const Token& name,
                                        const std::string& file, ClassDef& def) {
  std::vector<double> numbers;
  std::size_t comma_after = 0;  // numbers before the comma; 0 for none
  std::string written = "size(";
  bool understood = true;
  for (const Token& argument : arguments) {
    if (argument.kind == Token::Kind::punct && argument.text == ",") {
      // A comma before the first number or a second comma spoils the size.
      if (comma_after != 0 || numbers.empty()) understood = false;
      comma_after = numbers.size();
      written += ",";
      continue;
    }
    const std::optional<double> number =
        argument.kind == Token::Kind::word ? number_of(argument.text) : std::nullopt;
    if (!number) {
      understood = false;
      break;
    }
    // Builds the text in one spelling whatever the blanks in the file: "size(0 0 0, 32 32 56)".
    // Numbers past the sixth are not written, since such a size is refused anyway.
    if (numbers.size() < 6) {
      if (!numbers.empty()) written += " ";
      written += number_text(*number);
    }
    numbers.push_back(*number);
  }
  SizeDef size;
  size.line = name.line;
  // A comma after the third number sets comma_after to 3, so "size(32 32 56,)" is not taken for
  // this form.
  if (understood && numbers.size() == 3 && comma_after == 0) {
    // One vector: the box's size, centred on the origin in the editors that
    // read this form.
    for (std::size_t axis = 0; axis < 3; ++axis) {
      // size(32 32 56) becomes -16 -16 -28 to 16 16 28, which placement_of then finds centred.
      size.box.mins[axis] = -numbers[axis] / 2;
      size.box.maxs[axis] = numbers[axis] / 2;
    }
  } else if (understood && numbers.size() == 6 && (comma_after == 0 || comma_after == 3)) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      size.box.mins[axis] = numbers[axis];
      size.box.maxs[axis] = numbers[axis + 3];
    }
  } else {
    note(at_line(file, name.line) + ": size(...) not understood");
    return;
  }
  size.written = written + ")";
  def.size = std::move(size);
}

void DefinitionReader::State::read_def(const DefinitionText& file) {
  // "/*QUAKED name (r g b) (x y z) (x y z) flags...": the header is one line;
  // a "?" in place of the two boxes marks a brush entity.
  const std::string_view text = file.text;
  constexpr std::string_view marker = "/*QUAKED";
  std::uint64_t line = 1;
  std::size_t counted = 0;
  for (std::size_t at = text.find(marker); at != std::string_view::npos;
       at = text.find(marker, at + marker.size())) {
    // Only the line ends since the last marker are counted, so the text is gone through once for
    // the line numbers however many markers it has.
    line += static_cast<std::uint64_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(counted),
                   text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    counted = at;
    // A header is short: looking further for its line end, on a line of
    // many markers, would cost the square of the line.
    constexpr std::size_t longest_header = 1024;
    std::string_view header = text.substr(at + marker.size(), longest_header);
    // With no line end in the stretch, find gives npos and the min keeps the whole of it.
    header = header.substr(0, std::min(header.find('\n'), header.size()));
    // Words and parenthesised groups of the header.
    std::vector<std::string_view> words;
    // The first group is the colour, the second the low corner and the third the high one. In
    // "item_health (.3 .3 1) (0 0 0) (32 32 32) rotten" the word after the third group ends the
    // header.
    std::vector<std::vector<std::string_view>> groups;
    bool brush = false;
    bool in_group = false;
    bool broken = false;
    std::size_t i = 0;
    while (i < header.size() && groups.size() < 4) {
      const char c = header[i];
      if (is_white_space(c)) {
        ++i;
      } else if (c == '(') {
        if (in_group) broken = true;
        in_group = true;
        groups.emplace_back();
        ++i;
      } else if (c == ')') {
        if (!in_group) broken = true;
        in_group = false;
        ++i;
      } else {
        const std::size_t start = i;
        while (i < header.size() && !is_white_space(header[i]) && header[i] != '(' &&
               header[i] != ')')
          ++i;
        const std::string_view word = header.substr(start, i - start);
        if (in_group) {
          // A fourth word is kept so that a group with too many shows as such, and any after it
          // are dropped; the box test below asks for exactly three.
          if (groups.back().size() < 4) groups.back().push_back(word);
        } else if (groups.empty()) {
          words.push_back(word);
          // A second word before any group ends the header, which then has no box and gets a note
          // further down.
          if (words.size() > 1) break;
        } else {
          // The "?" counts only straight after the colour. Any other word there ends the header as
          // well, but without marking a brush.
          if (word == "?" && groups.size() == 1) brush = true;
          break;
        }
      }
    }
    if (words.empty()) {
      note(at_line(file.name, line) + ": a QUAKED comment without a name");
      continue;
    }
    ClassDef def;
    def.kind = "QUAKED";
    def.file = file.name;
    def.line = line;
    // A brush entity is defined without a box, and no note is made of it.
    if (!brush) {
      SizeDef size;
      size.line = line;
      bool understood = !broken && groups.size() >= 3;
      // Starts at 1 because the colour is not read as numbers.
      for (std::size_t g = 1; understood && g < 3; ++g) {
        if (groups[g].size() != 3) understood = false;
        for (std::size_t axis = 0; understood && axis < 3; ++axis) {
          const std::optional<double> number = number_of(groups[g][axis]);
          if (!number) {
            understood = false;
          } else {
            (g == 1 ? size.box.mins : size.box.maxs)[axis] = *number;
          }
        }
      }
      if (understood) {
        size.written = "(" + vector_text(size.box.mins) + ") (" + vector_text(size.box.maxs) + ")";
        def.size = std::move(size);
      } else {
        note(at_line(file.name, line) + ": QUAKED " + std::string(words[0]) +
             ": its box is not understood");
      }
    }
    // Defined even when its box was not understood, and so it also replaces an earlier class of
    // that name, box and all.
    define(std::string(words[0]), std::move(def));
  }
}

// Resolves the bases afresh at each call and leaves the State unchanged, so more files may be read
// afterwards.
Definitions DefinitionReader::result() const {
  Definitions result;
  for (std::size_t i = 0; i < item_classes.size(); ++i) {
    std::set<std::string_view> seen;
    const ClassDef* def = state_->sized(item_classes[i].classname, 0, seen);
    // An item for which no box is found keeps the values it was made with.
    if (def == nullptr) continue;
    DrawnBox& drawn = result.items[i];
    drawn.box = def->size->box;
    drawn.placement = placement_of(drawn.box);
    drawn.file = def->file;
    // The line of the size itself, which for an inherited box lies in the base's header.
    drawn.line = def->size->line;
    drawn.written = def->size->written;
    if (const auto own = state_->classes.find(item_classes[i].classname);
        own != state_->classes.end() && &own->second != def) {
      // The box came from a base. ClassDef does not hold its own name, so the class is found again
      // by its address, to give words such as "@BaseClass Item".
      for (const auto& [name, candidate] : state_->classes) {
        if (&candidate == def) drawn.through = candidate.kind + " " + name;
      }
    }
  }
  result.notes = state_->notes;
  if (state_->notes_dropped != 0) {
    result.notes.push_back("and " + std::to_string(state_->notes_dropped) + " more such notes");
  }
  result.files = state_->files;
  return result;
}

// ---- The tables.

namespace {

// Spelled just as read_size would write it, so that boxes from the tables and from files read
// alike in definitions_words.
constexpr std::string_view corner_box = "size(0 0 0, 32 32 56)";

// Every Quake definition file the editor that writes "_tb_def" has bundled
// gives the five item classes the game's own box, from 0 0 0.
constexpr std::array bundled_definitions{
    KnownDefinitions{"Quake.fgd", BoxPlacement::corner, corner_box},
    KnownDefinitions{"Quake.def", BoxPlacement::corner, corner_box},
    KnownDefinitions{"Quoth2.fgd", BoxPlacement::corner, corner_box},
    KnownDefinitions{"Teamfortress.fgd", BoxPlacement::corner, corner_box},
};

// Mods' own files, by name: "*" stands for any text. Each gives the five
// items size(0 0 0, 32 32 56), directly or through a base class.
constexpr std::array mod_definitions{
    KnownDefinitions{"pd_*.fgd", BoxPlacement::corner, corner_box},       // progs_dump
    KnownDefinitions{"copper*.fgd", BoxPlacement::corner, corner_box},    // Copper
    KnownDefinitions{"alkaline*.fgd", BoxPlacement::corner, corner_box},  // Alkaline
    KnownDefinitions{"ad_*.fgd", BoxPlacement::corner, corner_box},       // Arcane Dimensions
};

bool matches(std::string_view pattern, std::string_view name) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return equal_ignoring_case(pattern, name);
  const std::string_view before = pattern.substr(0, star);
  const std::string_view after = pattern.substr(star + 1);
  // The length test keeps the two parts from sharing letters. "pd_*.fgd" needs at least 3 + 4 = 7
  // characters, so the star may stand for nothing, as in "pd_.fgd".
  return name.size() >= before.size() + after.size() && starts_with_letters(name, before) &&
         ends_with_letters(name, after);
}

}  // namespace

const KnownDefinitions* builtin_definitions(std::string_view name) {
  if (starts_with_letters(name, "Quake/") || starts_with_letters(name, "Quake\\")) {
    // Both prefixes have six characters. A name in any other folder is compared whole and matches
    // nothing.
    name.remove_prefix(6);
  }
  for (const KnownDefinitions& known : bundled_definitions) {
    if (equal_ignoring_case(known.name, name)) return &known;
  }
  return nullptr;
}

// The first pattern that fits wins. The pointer is into a constant table and stays good for the
// whole run.
const KnownDefinitions* known_mod_definitions(std::string_view file_name) {
  for (const KnownDefinitions& known : mod_definitions) {
    if (matches(known.name, file_name)) return &known;
  }
  return nullptr;
}

DefinitionsKey definitions_key(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (value.empty()) return {};
  if (starts_with_letters(value, "builtin:")) {
    // Eight is the length of "builtin:", as nine is that of "external:" below. The name may come
    // out empty; read_key_definitions deals with that.
    return {DefinitionsKey::Kind::builtin, std::string(value.substr(8))};
  }
  if (starts_with_letters(value, "external:")) {
    return {DefinitionsKey::Kind::external, std::string(value.substr(9))};
  }
  // An older editor wrote the path alone.
  return {DefinitionsKey::Kind::external, std::string(value)};
}

// ---- Reading the files through the channel table.

namespace {

std::string unread_words(const ChannelTable::SmallFile& file) {
  switch (file.outcome) {
    case ChannelTable::SmallRead::read:
      break;
    case ChannelTable::SmallRead::missing:
      return "no such file";
    case ChannelTable::SmallRead::too_large:
      return "larger than " + std::to_string(definition_file_limit / (1024 * 1024)) + " MiB";
    case ChannelTable::SmallRead::refused:
      if (file.refusal == host::Refusal::device_failure) return "the device failed as it was read";
      if (file.refusal == host::Refusal::locked) return "another program holds it";
      return "not a plain file, or no permission to read it";
  }
  return {};
}

DefinitionText text_of(ChannelTable::SmallFile&& file, std::string name) {
  DefinitionText text;
  text.name = std::move(name);
  // The folder is taken from the path before the path is moved away on the next line; the other
  // way round it would be lost.
  text.folder = folder_of(file.path);
  text.path = std::move(file.path);
  text.text = std::move(file.bytes);
  return text;
}

// The function holds a reference to the table and must not outlive it; here it is passed straight
// into a read.
IncludeFetch fetch_through(ChannelTable& files) {
  return [&files](std::string_view include, std::string_view folder,
                  std::string& why) -> std::optional<DefinitionText> {
    ChannelTable::SmallFile file = files.read_small_file(include, folder, definition_file_limit);
    if (file.outcome != ChannelTable::SmallRead::read) {
      why = unread_words(file) + " (" + file.path + ")";
      return std::nullopt;
    }
    return text_of(std::move(file), std::string(include));
  };
}

Definitions from_table(const KnownDefinitions& known, std::string file) {
  Definitions result;
  Box box;
  // The same box as in corner_box, here as numbers. The table entries give only a placement and
  // words, so an entry with another box would need its numbers here too.
  box.maxs = {32, 32, 56};
  for (DrawnBox& item : result.items) {
    item.placement = known.placement;
    item.box = box;
    item.file = file;
    item.written = std::string(known.written);
  }
  return result;
}

bool is_absolute(std::string_view path) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return true;
  // A drive letter counts only with a slash after it: "C:quake.fgd" is relative.
  return path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

}  // namespace

// Turns a map's key into boxes. A bundled name is answered from the table without a file being
// read. For an external one the first file that can be read decides, and the table of mod names is
// asked only when every place tried has no such file.
Definitions read_key_definitions(ChannelTable& files, const DefinitionsKey& key,
                                 const std::string& map_folder) {
  if (key.kind == DefinitionsKey::Kind::none) return {};
  if (key.kind == DefinitionsKey::Kind::builtin) {
    const std::string named = "builtin:" + key.name;
    if (const KnownDefinitions* known = builtin_definitions(key.name)) {
      Definitions result = from_table(*known, named + " (bundled with the editor)");
      result.went_by_name = named;
      return result;
    }
    Definitions result;
    result.notes.push_back(named + " is not among the bundled definitions this tool knows");
    return result;
  }

  const std::string named = "external:" + key.name;
  if (key.name.find_first_not_of(' ') == std::string::npos) {
    Definitions result;
    result.notes.push_back(named + " names no file");
    return result;
  }
  // As written; from the map's folder; by its name in the map's folder and
  // the folders above it.
  struct Try {
    std::string path;
    std::string base;
  };
  std::vector<Try> tries{{key.name, ""}};
  // The folder would add nothing to an absolute path.
  if (!is_absolute(key.name)) tries.push_back({key.name, map_folder});
  const std::string name(file_name_of(key.name));
  std::string folder = map_folder;
  // Starts in the map's folder itself. From "/quake/maps" it tries that, "/quake" and "/", if the
  // depth allows; a relative folder ends the climb when nothing is left of it.
  for (int up = 0; up <= definition_search_depth && !folder.empty() && !name.empty(); ++up) {
    tries.push_back({name, folder});
    const std::string above = folder_of(folder);
    // A root gives itself as the folder above, and would be tried again until the depth ran out.
    if (above == folder) break;
    folder = above;
  }
  std::string looked;
  std::vector<std::string> looked_at;
  for (const Try& attempt : tries) {
    ChannelTable::SmallFile file =
        files.read_small_file(attempt.path, attempt.base, definition_file_limit);
    if (file.outcome == ChannelTable::SmallRead::read) {
      DefinitionReader reader;
      reader.read(text_of(std::move(file), key.name), fetch_through(files));
      return reader.result();
    }
    // A file that is there but cannot be read ends the search. Going on could take the boxes from
    // some other file of the same name and hide the trouble.
    if (file.outcome != ChannelTable::SmallRead::missing) {
      Definitions result;
      result.notes.push_back(named + " could not be read: " + unread_words(file) + " (" +
                             file.path + ")");
      return result;
    }
    // Tries can come to the same path: a bare file name in the map's folder is tried both as
    // written and by its name. The note lists it once.
    if (std::find(looked_at.begin(), looked_at.end(), file.path) == looked_at.end()) {
      looked += (looked.empty() ? "" : ", ") + file.path;
      looked_at.push_back(file.path);
    }
  }
  const std::string unread = named + " could not be read: no such file (looked at " + looked + ")";
  if (const KnownDefinitions* known = known_mod_definitions(name)) {
    Definitions result = from_table(*known, name + " (by its name)");
    result.went_by_name = name;
    // The note is kept with the table's answer, so that it shows the boxes went by the name and
    // not by a file's text.
    result.notes.push_back(unread);
    return result;
  }
  Definitions result;
  result.notes.push_back(unread);
  return result;
}

// One reader takes all the files, so a class may have its base in another of them, and a later
// file overrides an earlier one. A file that cannot be read leaves a note and the others are still
// read.
Definitions read_named_definitions(ChannelTable& files, const std::vector<std::string>& paths) {
  DefinitionReader reader;
  for (const std::string& path : paths) {
    ChannelTable::SmallFile file = files.read_small_file(path, "", definition_file_limit);
    if (file.outcome != ChannelTable::SmallRead::read) {
      reader.note(path + " could not be read: " + unread_words(file) + " (" + file.path + ")");
      continue;
    }
    reader.read(text_of(std::move(file), path), fetch_through(files));
  }
  return reader.result();
}

// ---- Words for people.

std::string_view placement_words(BoxPlacement placement) {
  switch (placement) {
    case BoxPlacement::corner:
      return "from their corner";
    case BoxPlacement::centred:
      return "centred on their origin";
    case BoxPlacement::other:
      return "with another box";
    case BoxPlacement::not_given:
      break;
  }
  return "with no box";
}

std::vector<std::string> definitions_words(const Definitions& definitions) {
  std::vector<std::string> lines;
  std::array<bool, item_classes.size()> told{};
  for (std::size_t i = 0; i < item_classes.size(); ++i) {
    const DrawnBox& first = definitions.items[i];
    if (told[i] || first.placement == BoxPlacement::not_given) continue;
    std::string classes;
    for (std::size_t j = i; j < item_classes.size(); ++j) {
      const DrawnBox& other = definitions.items[j];
      // Items share a line when their boxes have the same source and text. The item at i matches
      // itself, so it is always told and classes is never empty.
      if (told[j] || other.file != first.file || other.line != first.line ||
          other.written != first.written || other.through != first.through) {
        continue;
      }
      told[j] = true;
      classes += (classes.empty() ? "" : ", ") + std::string(item_classes[j].classname);
    }
    // Boxes from the tables have no line of their own, and then the file's words stand alone.
    std::string line = first.line != 0 ? at_line(first.file, first.line) : first.file;
    if (!first.through.empty()) line += " (through " + first.through + ")";
    line += ": " + classes + " drawn with " + first.written;
    // A size written without a comma does not show its two corners plainly, so they are added:
    // "size(32 32 56), -16 -16 -28 to 16 16 28".
    if (first.placement == BoxPlacement::centred && first.written.starts_with("size(") &&
        first.written.find(',') == std::string::npos) {
      line += ", " + vector_text(first.box.mins) + " to " + vector_text(first.box.maxs);
    }
    line += ", " + std::string(placement_words(first.placement));
    lines.push_back(std::move(line));
  }
  std::string missing;
  for (std::size_t i = 0; i < item_classes.size(); ++i) {
    if (definitions.items[i].placement == BoxPlacement::not_given) {
      missing += (missing.empty() ? "" : ", ") + std::string(item_classes[i].classname);
    }
  }
  // When no file was read, a list of items without a box would tell nothing; the notes below give
  // the reason there is one for.
  if (!missing.empty() && !definitions.files.empty()) {
    lines.push_back(missing + ": no box in the definitions read");
  }
  for (const std::string& note : definitions.notes) lines.push_back(note);
  return lines;
}

}  // namespace nudgit
