// Code page 437 to Unicode and back.
#include "platform/cp437.h"

#include <array>

namespace kt::platform {
namespace {

constexpr std::u32string_view kLow = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr std::u32string_view kHigh =
    U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

static_assert(kLow.size() == 32);
static_assert(kHigh.size() == 128);

// Decodes one UTF-8 sequence at text[i]; a malformed byte yields U+FFFD.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0) {
    ++i;
    return 0xFFFD;
  }
  char32_t glyph = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    glyph = (glyph << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return glyph;
}

}  // namespace

char32_t Cp437ToUnicode(unsigned char code) {
  if (code < 0x20) return kLow[code];
  if (code < 0x7F) return code;
  if (code == 0x7F) return U'⌂';
  return kHigh[code - 0x80];
}

std::optional<unsigned char> UnicodeToCp437(char32_t glyph) {
  if (glyph >= 0x20 && glyph < 0x7F) return static_cast<unsigned char>(glyph);
  if (glyph == U'⌂') return 0x7F;
  for (size_t k = 0; k < kHigh.size(); ++k)
    if (kHigh[k] == glyph) return static_cast<unsigned char>(0x80 + k);
  for (size_t k = 1; k < kLow.size(); ++k)
    if (kLow[k] == glyph) return static_cast<unsigned char>(k);
  return std::nullopt;
}

std::string Cp437(std::string_view utf8) {
  std::string pc;
  pc.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t glyph = DecodeUtf8(utf8, i);
    if (glyph < 0x80) {
      pc.push_back(static_cast<char>(glyph));  // controls stay controls
    } else {
      pc.push_back(static_cast<char>(UnicodeToCp437(glyph).value_or('?')));
    }
  }
  return pc;
}

void AppendUtf8(std::string& out, char32_t glyph) {
  auto put = [&](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (glyph < 0x80) {
    put(glyph);
  } else if (glyph < 0x800) {
    put(0xC0 | (glyph >> 6));
    put(0x80 | (glyph & 0x3F));
  } else if (glyph < 0x10000) {
    put(0xE0 | (glyph >> 12));
    put(0x80 | ((glyph >> 6) & 0x3F));
    put(0x80 | (glyph & 0x3F));
  } else {
    put(0xF0 | (glyph >> 18));
    put(0x80 | ((glyph >> 12) & 0x3F));
    put(0x80 | ((glyph >> 6) & 0x3F));
    put(0x80 | (glyph & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view pc) {
  std::string out;
  for (unsigned char code : pc) AppendUtf8(out, Cp437ToUnicode(code));
  return out;
}

}  // namespace kt::platform
