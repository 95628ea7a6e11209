#include "strings/StrRout.h"

#include <algorithm>

namespace velmora {

namespace {

void upperCase(std::string& s)
{
    // ASCII only: the same mapping whatever the user's locale.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
}

// 1-based position of the first occurrence of delim in s; 0 for none.
std::size_t findFromLeft(const std::string& s, const std::string& delim)
{
    if (delim.empty())
        return 0;
    const auto at = s.find(delim);
    return at == std::string::npos ? 0 : at + 1;
}

// 1-based position of the last occurrence; the piece compared at i is cut
// short where s ends, so a delimiter can only match where it fits whole.
std::size_t findFromRight(const std::string& s, const std::string& delim)
{
    for (std::size_t i = s.size(); i >= 1; --i) {
        if (s.compare(i - 1, delim.size(), delim) == 0)
            return i;
    }
    return 0;
}

}

void SplitAt(std::string S, std::string Delim, std::string& Left, std::string& Right, bool CaseSensitive,
             bool FromRight)
{
    if (!CaseSensitive) {
        upperCase(Delim);
        upperCase(S);
    }
    const std::size_t p = FromRight ? findFromRight(S, Delim) : findFromLeft(S, Delim);
    if (p > 0) {
        Left = S.substr(0, p - 1);
        Right = S.substr(std::min(S.size(), p - 1 + Delim.size()));
    } else {
        Left = S;
        Right.clear();
    }
}

}
