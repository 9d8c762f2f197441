// The configuration's wildcard patterns set against glibc's fnmatch(3) (flags 0): generated
// patterns and texts where the two give the same answers, and the examples where they do not,
// with the answer our matcher gives, which is what a configuration means.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fnmatch_language.hpp"
#include "shell/access.hpp"

namespace {

constexpr const char* kUtf8Locale = "C.UTF-8";

// Sets the process locale, as GTK does at start-up with the user's, and puts the previous one
// back when it goes.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    active_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  [[nodiscard]] bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

bool fnmatch_matches(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

using fnmatch_language::in_shared_language;
using fnmatch_language::is_ascii;
using fnmatch_language::set_end;

// Patterns and texts from a few pieces only, so that matches are frequent: letters, digits,
// punctuation that labels and addresses use, every character with a meaning in a pattern, the
// openers of POSIX bracket syntax, and "é" whole and as its two bytes alone.
const std::vector<std::string> kPieces = {"a", "b", "z",  "A", "Z", "0",        "9",    "-",
                                          ".", "/", "*",  "?", "[", "[",        "]",    "]",
                                          "!", "^", "\\", ":", "=", "\xc3\xa9", "\xc3", "\xa9"};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : random_(seed) {
    for (const std::string& piece : kPieces) {
      if (is_ascii(piece)) ascii_pieces_.push_back(piece);
    }
  }

  std::size_t below(std::size_t n) { return random_() % n; }

  // Pieces and sets; a set may be negated, start with "]" and hold ranges, and any piece may
  // make the pattern invalid, which the caller drops.
  std::string pattern() {
    std::string pattern;
    for (std::size_t n = 1 + below(6); n > 0; --n) {
      if (below(3) != 0) {
        pattern += kPieces[below(kPieces.size())];
        continue;
      }
      pattern += '[';
      if (below(3) == 0) pattern += below(2) == 0 ? '!' : '^';
      if (below(8) == 0) pattern += ']';
      for (std::size_t m = 1 + below(3); m > 0; --m) {
        pattern += kPieces[below(kPieces.size())];
        if (below(3) == 0) pattern += "-" + kPieces[below(kPieces.size())];
      }
      pattern += ']';
    }
    return pattern;
  }

  std::string text(bool ascii_only) {
    std::string text;
    for (std::size_t n = below(7); n > 0; --n) text += piece(ascii_only);
    return text;
  }

  // A text the pattern is likely to match: literals copied, "?" and "*" filled with pieces, a
  // set replaced by one of the characters written in it (or by any piece).
  std::string text_for(std::string_view pattern, bool ascii_only) {
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (c == '\\' && i + 1 < pattern.size()) {
        text += pattern[++i];
      } else if (c == '*') {
        for (std::size_t n = below(3); n > 0; --n) text += piece(ascii_only);
      } else if (c == '?') {
        text += piece(ascii_only);
      } else if (c == '[') {
        const std::size_t end = set_end(pattern, i);
        const std::string_view body = pattern.substr(i + 1, end - i - 1);
        const char member = body.empty() ? '\\' : body[below(body.size())];
        if (below(4) == 0 || member == '\\' || (ascii_only && !is_ascii({&member, 1}))) {
          text += piece(ascii_only);
        } else {
          text += member;
        }
        i = end;
      } else {
        text += c;
      }
    }
    return text;
  }

  // The text with one piece put in, taken out or replaced: near misses.
  std::string mutated(std::string text, bool ascii_only) {
    const std::size_t at = below(text.size() + 1);
    switch (below(3)) {
      case 0:
        text.insert(at, piece(ascii_only));
        break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      default:
        if (at < text.size()) text.replace(at, 1, piece(ascii_only));
        break;
    }
    return text;
  }

 private:
  const std::string& piece(bool ascii_only) {
    return ascii_only ? ascii_pieces_[below(ascii_pieces_.size())] : kPieces[below(kPieces.size())];
  }

  std::mt19937 random_;
  std::vector<std::string> ascii_pieces_;
};

struct LocaleRun {
  const char* name;
  bool ascii_texts;  // in a multibyte locale fnmatch reads non-ASCII texts as characters
};

// Valid patterns in ASCII whose sets hold no unescaped "[" followed by ":", "." or "="
// (in_shared_language), against any bytes as text in the "C" locale and against ASCII texts in
// a UTF-8 one.
TEST(WindowPattern, AgreesWithFnmatchOnAsciiPatternsWithoutPosixBracketSyntax) {
  for (const LocaleRun& run : {LocaleRun{"C", false}, LocaleRun{kUtf8Locale, true}}) {
    SCOPED_TRACE(run.name);
    const ScopedLocale locale(run.name);
    if (!locale.active()) {
      std::printf("locale %s is not installed, not compared there\n", run.name);
      continue;
    }
    Generator generate(20240611);
    std::size_t patterns = 0;
    std::size_t compared = 0;
    std::size_t matched = 0;
    std::size_t mismatched = 0;
    std::string examples;
    while (patterns < 12000) {
      const std::string pattern = generate.pattern();
      if (!shell::is_valid_pattern(pattern) || !in_shared_language(pattern)) continue;
      ++patterns;
      const std::string derived = generate.text_for(pattern, run.ascii_texts);
      for (const std::string& text :
           {generate.text(run.ascii_texts), derived, generate.mutated(derived, run.ascii_texts)}) {
        const bool ours = shell::pattern_matches(pattern, text);
        ++compared;
        matched += ours ? 1 : 0;
        if (ours != fnmatch_matches(pattern, text) && ++mismatched <= 10) {
          examples += "  \"" + pattern + "\" on \"" + text + "\": ours " +
                      (ours ? "matches" : "does not match") + ", fnmatch the other way\n";
        }
      }
    }
    EXPECT_EQ(mismatched, 0U) << "of " << compared << " cases, first ones:\n" << examples;
    // Agreement on cases that nearly all fail would say little.
    EXPECT_GT(matched * 5, compared) << matched << " of " << compared << " cases match";
  }
}

enum class Fnmatch {
  differs,                           // in the locale given
  agrees,                            // a neighbouring case, for contrast
  differs_with_posixly_correct_set,  // read once per process: not checked here
};

struct Difference {
  std::string pattern;
  std::string text;
  bool ours;           // what the configuration means
  const char* locale;  // where fnmatch is asked
  Fnmatch fnmatch;
};

// Our matcher does not look at the locale; fnmatch is asked as well where it can be, so that
// each row stays what it says.
TEST(WindowPattern, DiffersFromFnmatchWhereGlibcReadsClassesCharactersOrTheEnvironment) {
  const std::vector<Difference> cases = {
      // Inside a set, "[:", "[." and "[=" are plain members to us and openers to fnmatch.
      {"[[:alpha:]", "a", true, "C", Fnmatch::differs},
      {"[[:alpha:]", ":", true, "C", Fnmatch::differs},
      {"[[:alpha:]", "x", false, "C", Fnmatch::agrees},
      {"[[:a:]", "a", true, "C", Fnmatch::differs},
      {"[[.a.]", "a", true, "C", Fnmatch::differs},
      {"[[.]", ".", true, "C", Fnmatch::differs},
      {"[[=a=]", "=", true, "C", Fnmatch::differs},
      {"x[[.-]y", "x-y", true, "C", Fnmatch::differs},
      {"[\\[.]", ".", true, "C", Fnmatch::agrees},  // an escaped "[" opens nothing
      // "?" and sets take one byte; in a UTF-8 locale fnmatch takes a whole character.
      {"?", "\xc3\xa9", false, kUtf8Locale, Fnmatch::differs},
      {"[!a]", "\xc3\xa9", false, kUtf8Locale, Fnmatch::differs},
      {"[\xc3\xa9]", "\xc3\xa9", false, kUtf8Locale, Fnmatch::differs},
      {"a?b",
       "a\xc3\xa9"
       "b",
       false, kUtf8Locale, Fnmatch::differs},
      {"?", "\xc3\xa9", false, "C", Fnmatch::agrees},
      {"??", "\xc3\xa9", true, "C", Fnmatch::agrees},
      // Range ends compare as unsigned bytes, whatever the signedness of char.
      {"[0-\xa9]", "A", true, "C", Fnmatch::agrees},
      {"[\xa9-z]", "A", false, "C", Fnmatch::agrees},
      {"[\x80-\xff]", "\xa9", true, "C", Fnmatch::agrees},
      // "[^...]" negates, like "[!...]"; for fnmatch only while POSIXLY_CORRECT is unset.
      {"[^a]", "b", true, "C", Fnmatch::differs_with_posixly_correct_set},
      {"[^a]", "a", false, "C", Fnmatch::differs_with_posixly_correct_set},
  };
  for (const Difference& c : cases) {
    SCOPED_TRACE("\"" + c.pattern + "\" on \"" + c.text + "\" in " + c.locale);
    ASSERT_TRUE(shell::is_valid_pattern(c.pattern));
    const ScopedLocale locale(c.locale);
    EXPECT_EQ(shell::pattern_matches(c.pattern, c.text), c.ours);
    if (!locale.active()) continue;
    if (c.fnmatch == Fnmatch::differs) {
      EXPECT_NE(fnmatch_matches(c.pattern, c.text), c.ours) << "fnmatch answers as we do now";
    } else if (c.fnmatch == Fnmatch::agrees) {
      EXPECT_EQ(fnmatch_matches(c.pattern, c.text), c.ours);
    }
  }
}

}  // namespace
