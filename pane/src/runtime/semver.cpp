/*
 * Parses version text into a SemVer and writes it back out. SemVer::parse cuts the build part off
 * first, then the pre-release part, and splits what remains at its two dots. The helpers check
 * each piece strictly and report through fail, which throws std::invalid_argument quoting the
 * whole input.
 */
#include "pane/semver.hpp"

#include <charconv>

namespace pane {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// False for empty text, so the missing minor in "1..3" is reported as not a number.
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

[[noreturn]] void fail(std::string_view text, std::string_view why) {
  throw std::invalid_argument("invalid version \"" + std::string(text) + "\": " + std::string(why));
}

std::uint64_t parse_number(std::string_view whole, std::string_view part, std::string_view what) {
  if (!all_digits(part)) fail(whole, std::string(what) + " is not a number");
  // A lone "0" passes, while "01" does not.
  if (part.size() > 1 && part[0] == '0') fail(whole, std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  // Only digits get this far, so the failure left is overflow, as with 18446744073709551616.
  if (ec != std::errc{} || end != part.data() + part.size())
    fail(whole, std::string(what) + " is out of range");
  return value;
}

std::vector<std::string> parse_identifiers(std::string_view whole, std::string_view part,
                                           bool numeric_rules) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = part.find('.', start);
    std::string_view id =
        part.substr(start, dot == std::string_view::npos ? part.npos : dot - start);
    if (id.empty()) fail(whole, "empty identifier");
    for (char c : id)
      if (!is_alnum_or_hyphen(c)) fail(whole, "invalid character in identifier");
    // Applies to pre-release only: "1.0.0-01" is refused, "1.0.0+01" is accepted.
    if (numeric_rules && all_digits(id) && id.size() > 1 && id[0] == '0')
      fail(whole, "numeric pre-release identifier has a leading zero");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    // After a trailing dot, start equals the length, so the next round finds an empty identifier
    // and fails.
    start = dot + 1;
  }
  return out;
}

}  // namespace

SemVer SemVer::parse(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  std::string_view build;
  // Must come before the hyphen search, since build text may hold hyphens: "1.0.0+a-b" has no
  // pre-release.
  if (auto plus = rest.find('+'); plus != rest.npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    v.build = parse_identifiers(text, build, false);
  }
  // Splits at the first hyphen, so "1.0.0-x-y" keeps "x-y" whole.
  if (auto dash = rest.find('-'); dash != rest.npos) {
    v.pre_release = parse_identifiers(text, rest.substr(dash + 1), true);
    rest = rest.substr(0, dash);
  }
  std::size_t d1 = rest.find('.');
  std::size_t d2 = d1 == rest.npos ? rest.npos : rest.find('.', d1 + 1);
  if (d1 == rest.npos || d2 == rest.npos || rest.find('.', d2 + 1) != rest.npos)
    fail(text, "expected major.minor.patch");
  v.major = parse_number(text, rest.substr(0, d1), "major");
  // For "1.20.3", d1 is 1 and d2 is 4, so two characters from index 2 give "20".
  v.minor = parse_number(text, rest.substr(d1 + 1, d2 - d1 - 1), "minor");
  v.patch = parse_number(text, rest.substr(d2 + 1), "patch");
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // An empty list adds nothing, not even the lead character.
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  join('-', pre_release);
  join('+', build);
  return out;
}

}  // namespace pane
