#pragma once

#include <string>

namespace pmx {

// UTF-8 <-> wide strings holding UTF-16 code units (characters above U+FFFF as surrogate
// pairs), whatever the width of wchar_t. Working in UTF-16 units is what makes the JSON writer
// escape exactly the characters above U+00FF. Invalid input throws std::range_error.
class StringEncoding {
public:
    static std::wstring Widen(const std::string& utf8);
    // Also accepts whole code points up to U+10FFFF in one unit, as a wide JSON parser may
    // produce them; lone surrogates are invalid.
    static std::string Narrow(const std::wstring& utf16);
};

}  // namespace pmx
