#pragma once
// The system's radix-64 text encoding. A stored format: the alphabet order
// below must never change. A character's value is its position:
//   "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/"
// (digits first, unlike RFC 4648). No padding, no line breaks.
#include <string>
#include <string_view>

namespace kv {

// Input bytes are taken as 8-bit values, most significant bit first, six at a
// time; 2 or 4 leftover bits are shifted left into a last character.
std::string Encode64(std::string_view bytes);
// Stops at the first character outside the alphabet (e.g. '='); leftover
// bits fewer than 8 are dropped.
std::string Decode64(std::string_view text);

} // namespace kv
