/*
 * Judges one test case at a time against the URL library and tallies the results of a whole data
 * file. run() visits the list of cases, calls the check() and describe() overloads that fit the
 * case type, and takes an empty Mismatches as a pass. A failing case counts as skipped or failed
 * depending on whether the known differences list it. Nothing is carried from one case to the next
 * but the tally, since each check parses its own copies and returns its own list.
 */
#include "wpt_check.hpp"

#include <cstdio>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "url/encoding.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace wpt {
namespace {

std::string failure_text(url::ValidationError error) {
  return "failure (" + std::string(url::name(error)) + ")";
}

// https://url.spec.whatwg.org/#dom-url-searchparams: the list is the query parsed as
// application/x-www-form-urlencoded, and its text that list serialized again.
std::string search_params(const url::Url& u) {
  // A URL without a query is read as empty text, so a missing and an empty query give the same
  // result.
  return url::serialize_form_urlencoded(url::parse_form_urlencoded(u.query.value_or("")));
}

struct NamedGetter {
  std::string_view name;
  // A plain function pointer is enough because the lambdas in the table capture nothing. The
  // result is a string by value, so getters with other return types are wrapped to fit.
  std::string (*get)(const url::Url&);
};

// The getters a urltestdata case can name, as the URL API spells them.
constexpr NamedGetter kGetters[] = {
    {"href", [](const url::Url& u) { return u.href(); }},
    {"origin", [](const url::Url& u) { return u.origin(); }},
    {"protocol", [](const url::Url& u) { return u.protocol(); }},
    {"username", [](const url::Url& u) { return std::string(u.get_username()); }},
    {"password", [](const url::Url& u) { return std::string(u.get_password()); }},
    {"host", [](const url::Url& u) { return u.get_host(); }},
    {"hostname", [](const url::Url& u) { return std::string(u.hostname()); }},
    {"port", [](const url::Url& u) { return u.get_port(); }},
    {"pathname", [](const url::Url& u) { return u.pathname(); }},
    {"search", [](const url::Url& u) { return u.search(); }},
    {"hash", [](const url::Url& u) { return u.hash(); }},
    {"searchParams", search_params},
};

// The match is exact and case-sensitive. The pointer refers to the static table, so it stays
// valid; null means the name is not in it.
const NamedGetter* find_getter(std::string_view name) {
  for (const NamedGetter& getter : kGetters) {
    if (getter.name == name) return &getter;
  }
  return nullptr;
}

void compare(Mismatches& out, std::string_view what, std::string_view expected,
             std::string_view actual) {
  if (expected != actual) out.push_back({std::string(what), quote(expected), quote(actual)});
}

std::string format_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string text = "[";
  for (const auto& [name, value] : pairs) {
    // A length above 1 means a pair already follows the opening bracket, so two pairs come out as
    // [["a", "1"], ["b", "2"]].
    if (text.size() > 1) text += ", ";
    text += "[" + quote(name) + ", " + quote(value) + "]";
  }
  return text + "]";
}

}  // namespace

Mismatches check(const UrlCase& c) {
  Mismatches out;
  // Declared outside the block because the input is parsed below with a pointer to it.
  std::optional<url::Url> base;
  if (c.base) {
    const ExactCopy base_text(*c.base);
    auto parsed_base = url::parse(base_text.view());
    if (!parsed_base) {
      // The URL constructor throws when the base does not parse.
      if (!c.failure) out.push_back({"base", "success", failure_text(parsed_base.error())});
      // When the case expects failure, the list is still empty here: a base that does not parse is
      // a pass, and the input is not parsed at all.
      return out;
    }
    base = std::move(parsed_base).value();
  }

  const ExactCopy input(c.input);
  const auto parsed = url::parse(input.view(), base ? &*base : nullptr);
  if (c.failure) {
    if (parsed) out.push_back({"parse", "failure", "success, href " + quote(parsed->href())});
    return out;
  }
  if (!parsed) {
    out.push_back({"parse", "success", failure_text(parsed.error())});
    return out;
  }
  for (const auto& [name, expected] : c.expected) {
    const NamedGetter* getter = find_getter(name);
    if (getter == nullptr) {
      // A name missing from kGetters is recorded as a mismatch, so a new member in the data cannot
      // go unchecked. The remaining values are still compared.
      out.push_back({name, quote(expected), "no such getter in this runner"});
      continue;
    }
    compare(out, name, expected, getter->get(*parsed));
  }
  return out;
}

Mismatches check(const HostCase& c) {
  Mismatches out;
  const ExactCopy input("https://" + c.input + "/x");
  const auto parsed = url::parse(input.view());
  if (!c.output) {
    if (parsed) out.push_back({"parse", "failure", "success, href " + quote(parsed->href())});
    return out;
  }
  if (!parsed) {
    out.push_back({"parse", "success", failure_text(parsed.error())});
    return out;
  }
  compare(out, "host", *c.output, parsed->get_host());
  compare(out, "hostname", *c.output, parsed->hostname());
  compare(out, "pathname", "/x", parsed->pathname());
  compare(out, "href", "https://" + *c.output + "/x", parsed->href());
  return out;
}

Mismatches check(const FormCase& c) {
  Mismatches out;
  const ExactCopy input(c.input);
  const url::NameValueList pairs = url::parse_form_urlencoded(input.view());
  if (pairs != c.output) out.push_back({"pairs", format_pairs(c.output), format_pairs(pairs)});
  return out;
}

std::string describe(const UrlCase& c) {
  std::string text = "input " + quote(c.input);
  if (c.base) text += " base " + quote(*c.base);
  return text;
}

std::string describe(const HostCase& c) { return "host input " + quote(c.input); }

std::string describe(const FormCase& c) { return "form input " + quote(c.input); }

std::string quote(std::string_view text) {
  // Decided once for the whole text: a valid é is kept as it is, but é followed by a stray 0xFF
  // byte is printed as \xC3\xA9\xFF.
  const bool keep_non_ascii = url::is_valid_utf8(text);
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        // This leaves only the switch and goes on to the test below, while the continue statements
        // above move to the next character.
        break;
    }
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !keep_non_ascii)) {
      // Room for the backslash, the x, two hex digits and the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string format_failure(std::string_view description, const Mismatches& mismatches) {
  std::string text(description);
  for (const Mismatch& m : mismatches) {
    text += "\n    " + m.what + ": expected " + m.expected + ", got " + m.actual;
  }
  return text;
}

Tally run(const DataFile& file, const KnownDifferences& known, const Reporter& reporter) {
  // The base is not part of the key, so cases of one file that share an input also share its
  // entry. The first match wins, and the pointer is into known.
  const auto known_reason = [&](const std::string& input) -> const std::string* {
    for (const KnownDifference& k : known) {
      if (k.file == file.name && k.input == input) return &k.reason;
    }
    return nullptr;
  };
  Tally tally;
  std::visit(
      [&](const auto& cases) {
        for (const auto& c : cases) {
          const Mismatches mismatches = check(c);
          // Looked up before the result is examined, because a listed case matters both when it
          // fails and when it passes.
          const std::string* reason = known_reason(c.input);
          if (mismatches.empty()) {
            ++tally.passed;
            if (reason != nullptr && reporter.on_known_passed) reporter.on_known_passed(describe(c));
          } else if (reason != nullptr) {
            ++tally.skipped;
            if (reporter.on_skipped) reporter.on_skipped(describe(c), *reason);
          } else {
            // Each case raises exactly one of the three counters, whether or not a callback is
            // set. The callbacks are tested first because calling an empty std::function throws.
            ++tally.failed;
            if (reporter.on_failure) reporter.on_failure(describe(c), mismatches);
          }
        }
      },
      file.cases);
  return tally;
}

}  // namespace wpt
