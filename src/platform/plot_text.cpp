#include "platform/plot_text.h"

#include <cstdint>

namespace varesko {
namespace {

// PGPLOT's Greek letters in the order of the Unicode Greek block (capital alpha U+0391 on,
// small alpha U+03B1 on); position 17 is the gap U+03A2 (final sigma U+03C2 in small letters).
constexpr std::string_view greek_letters = "ABGDEZYHIKLMNCOPR?STUFXQW";

// Decodes one character starting at text[i] (a byte above 127). Returns its code point and
// sets len to the bytes used: a valid UTF-8 sequence, otherwise one Latin-1 byte.
std::uint32_t decode(std::string_view text, std::size_t i, std::size_t& len) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  auto continuation = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0u) == 0x80u; };
  if (b >= 0xC2 && b <= 0xDF && continuation(i + 1)) {
    len = 2;
    return ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
  }
  if (b >= 0xE0 && b <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
    const std::uint32_t cp =
        ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      len = 3;
      return cp;
    }
  }
  if (b >= 0xF0 && b <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
    const std::uint32_t cp = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                             ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      len = 4;
      return cp;
    }
  }
  len = 1;
  return b;
}

void append_escape(std::string& out, std::uint32_t cp) {
  if (cp == 0x00C5 || cp == 0x212B) {
    out += "\\A";
  } else if (cp >= 0x0391 && cp <= 0x03A9 && cp != 0x03A2) {
    out += "\\g";
    out += greek_letters[cp - 0x0391];
  } else if (cp >= 0x03B1 && cp <= 0x03C9) {
    out += "\\g";
    const char c = cp == 0x03C2 ? 'S' : greek_letters[cp - 0x03B1];
    out += static_cast<char>(c - 'A' + 'a');
  } else if (cp == 0x00B5) {
    out += "\\gm";
  } else if (cp == 0x00B0) {
    out += "\\(0718)";
  } else if (cp == 0x00B1) {
    out += "\\(2233)";
  } else if (cp == 0x00D7) {
    out += "\\x";
  } else {
    out += '?';
  }
}

bool printable_ascii(char c) { return c >= 32 && c < 127; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0u | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0u | (cp >> 12));
    out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
  } else {
    out += static_cast<char>(0xF0u | (cp >> 18));
    out += static_cast<char>(0x80u | ((cp >> 12) & 0x3Fu));
    out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
  }
  out += static_cast<char>(0x80u | (cp & 0x3Fu));
}

}  // namespace

std::string filter_window_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 128) {
      std::size_t len = 1;
      const std::uint32_t cp = decode(text, i, len);
      if (cp < 0xA0) {
        out += '?';  // a C1 control character
      } else {
        append_utf8(out, cp);
      }
      i += len - 1;
    } else if (printable_ascii(c)) {
      out += c;
    } else {
      out += c == '\t' ? ' ' : '?';
    }
  }
  return out;
}

std::string plot_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\\') out += c;
  }
  return out;
}

std::string filter_plot_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 128) {
      std::size_t len = 1;
      append_escape(out, decode(text, i, len));
      i += len - 1;
    } else if (c == '\\') {
      if (i + 1 < text.size() && printable_ascii(text[i + 1])) {
        out += c;
        out += text[++i];
      } else {
        out += "\\\\";
      }
    } else if (c == '_' || c == '^' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (printable_ascii(c)) {
      out += c;
    }
    // control characters are dropped
  }
  return out;
}

}  // namespace varesko
