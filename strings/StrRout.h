#pragma once

// String routines.

#include <string>

namespace velmora {

// Cuts S at Delim: Left gets what stands before it, Right what follows it.
// Without a match (or with an empty S, or an empty Delim searched from the
// left), Left is S and Right empty. Searched from the right, an empty Delim
// matches at the last character, which Right then gets alone.
// Case-insensitive matching upper-cases S and Delim first (ASCII letters),
// so both parts then come back upper-cased. FromRight finds the last match.
// S and Delim are taken by value, so S may be the caller's Right.
void SplitAt(std::string S, std::string Delim, std::string& Left, std::string& Right, bool CaseSensitive,
             bool FromRight);

}
