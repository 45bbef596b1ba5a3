/*
 * Parses shortcut text into modifier flags and one X keysym name. The text is split at plus signs,
 * each part is trimmed, and a part is first looked up as a modifier and only then, through
 * key_name, as a key. Modifiers have to come before the key, and exactly one key must be present.
 * The tables hold lower-case spellings, so names are lowered before lookup, while error messages
 * quote the text as it was given.
 */
#include "facilities/accelerator.hpp"

#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace pane::detail {
namespace {

enum class Modifier { Control, Shift, Alt, Super };

// Command keys of other systems map to Control here, as the "CmdOrCtrl" spellings intend.
constexpr std::array<std::pair<std::string_view, Modifier>, 12> kModifiers = {{
    {"ctrl", Modifier::Control},
    {"control", Modifier::Control},
    {"cmdorctrl", Modifier::Control},
    {"commandorcontrol", Modifier::Control},
    {"cmd", Modifier::Control},
    {"command", Modifier::Control},
    {"shift", Modifier::Shift},
    {"alt", Modifier::Alt},
    {"option", Modifier::Alt},
    {"altgr", Modifier::Alt},
    {"super", Modifier::Super},
    {"meta", Modifier::Super},
}};

// The left column must be lower case, since key_name compares it with lowered text. The right
// column is case-sensitive keysym spelling, such as Page_Up. The array size has to follow the
// rows: too small fails to compile, too large leaves blank entries at the end.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kNamedKeys = {{
    {"space", "space"},
    {"tab", "Tab"},
    {"enter", "Return"},
    {"return", "Return"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"plus", "plus"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backslash", "backslash"},
    {"semicolon", "semicolon"},
    {"quote", "apostrophe"},
    {"backquote", "grave"},
    {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"},
    {"printscreen", "Print"},
    {"capslock", "Caps_Lock"},
    {"numlock", "Num_Lock"},
    {"scrolllock", "Scroll_Lock"},
    {"pause", "Pause"},
    {"contextmenu", "Menu"},
    {"audiovolumeup", "XF86AudioRaiseVolume"},
    {"audiovolumedown", "XF86AudioLowerVolume"},
    {"audiovolumemute", "XF86AudioMute"},
    {"mediaplaypause", "XF86AudioPlay"},
}};

// Punctuation typed as a single character. Some of these keys also have a word in kNamedKeys, so
// `Ctrl+,` and `Ctrl+Comma` both give comma.
constexpr std::array<std::pair<char, std::string_view>, 14> kPunctuation = {{
    {',', "comma"},
    {'.', "period"},
    {'/', "slash"},
    {';', "semicolon"},
    {'\'', "apostrophe"},
    {'[', "bracketleft"},
    {']', "bracketright"},
    {'\\', "backslash"},
    {'-', "minus"},
    {'=', "equal"},
    {'`', "grave"},
    {'+', "plus"},
    {'*', "asterisk"},
    {'#', "numbersign"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters for bytes above 127: passing a negative char to tolower is undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empty text is not a number, so a true result means there is at least one digit to convert.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Expects a trimmed, non-empty token and returns nothing for an unknown key. Single bytes are
// handled first; longer tokens are tried as function keys, then browser key codes, then named
// keys.
std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(token[0]);
    // A capital letter does not imply Shift: `S` gives s, and the shift flag comes only from a
    // modifier.
    if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
    for (const auto& [p, name] : kPunctuation)
      if (p == token[0]) return std::string(name);
    return std::nullopt;
  }
  const std::string l = lower(token);
  // Function keys F1 to F24.
  if (l[0] == 'f' && all_digits(std::string_view(l).substr(1))) {
    const int n = std::stoi(l.substr(1));
    // The leading-zero test rejects spellings such as `F04`, which would otherwise convert to 4
    // and pass the range check.
    if (n >= 1 && n <= 24 && l[1] != '0') return "F" + std::to_string(n);
    return std::nullopt;
  }
  // Key codes as browsers name them: KeyA, Digit1.
  if (l.size() == 4 && l.starts_with("key") && std::isalpha(static_cast<unsigned char>(l[3])))
    return std::string(1, l[3]);
  if (l.size() == 6 && l.starts_with("digit") && std::isdigit(static_cast<unsigned char>(l[5])))
    return std::string(1, l[5]);
  for (const auto& [name, keysym] : kNamedKeys)
    if (name == l) return std::string(keysym);
  return std::nullopt;
}

}  // namespace

Accelerator parse_accelerator(std::string_view text) {
  if (text.empty()) throw std::invalid_argument("an accelerator must not be empty");
  const std::string quoted = "`" + std::string(text) + "`";
  // Split at '+'; a '+' right after a separator (or alone) is the plus key itself.
  std::vector<std::string_view> tokens;
  // The loop runs one step past the end so that the last part is pushed too. For `Ctrl++`, the
  // plus at index 4 ends `Ctrl` and start becomes 5; the plus at 5 equals start and is skipped as
  // a separator; index 6 is the end, so `+` becomes the last token. For `Ctrl+`, the end is
  // reached with start at 5, which yields an empty token that is rejected below.
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && (text[i] != '+' || i == start)) continue;
    tokens.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  Accelerator accel;
  bool have_key = false;
  for (std::string_view raw : tokens) {
    std::string_view token = raw;
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    // Checked after trimming, so a part made only of spaces is rejected as well.
    if (token.empty())
      throw std::invalid_argument("the accelerator " + quoted + " has an empty part");
    const std::string l = lower(token);
    bool is_modifier = false;
    // Repeated or synonymous modifiers are accepted, as they set the same flag again:
    // `Ctrl+Control+S` equals `Ctrl+S`.
    for (const auto& [name, modifier] : kModifiers) {
      if (name != l) continue;
      is_modifier = true;
      if (have_key)
        throw std::invalid_argument("the accelerator " + quoted +
                                    " names a modifier after its key");
      switch (modifier) {
        case Modifier::Control:
          accel.control = true;
          break;
        case Modifier::Shift:
          accel.shift = true;
          break;
        case Modifier::Alt:
          accel.alt = true;
          break;
        case Modifier::Super:
          accel.super = true;
          break;
      }
    }
    if (is_modifier) continue;
    // This comes before the key lookup, so a second part after the key is reported as an extra key
    // even if its name is unknown.
    if (have_key)
      throw std::invalid_argument("the accelerator " + quoted + " names more than one key");
    std::optional<std::string> key = key_name(token);
    if (!key)
      throw std::invalid_argument("unknown key `" + std::string(token) + "` in the accelerator " +
                                  quoted);
    accel.key = std::move(*key);
    have_key = true;
  }
  // Reached with modifiers alone, as in `Ctrl+Shift`.
  if (!have_key) throw std::invalid_argument("the accelerator " + quoted + " names no key");
  return accel;
}

}  // namespace pane::detail
