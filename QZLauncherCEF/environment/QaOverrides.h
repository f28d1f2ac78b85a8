// The QA overrides of "qa_test.txt": pairs "name = number", read the way the pattern "%ls = %d"
// reads them repeatedly: a name of up to 127 non-blank characters, optional blanks, '=', optional
// blanks, a decimal number. A pair whose '=' or number is missing gets 0 and reading goes on where
// the match stopped; a name seen before keeps its first value. Thread-safe: pure.
#pragma once

#include <map>
#include <string>
#include <string_view>

constexpr size_t kQaNameMaxChars = 127;

std::map<std::wstring, int> parseQaOverrides(std::wstring_view text);
