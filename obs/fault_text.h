// A fault as the filter's fault line shows it. OBS shows that line in a
// proportional font, where a caret line under a formula would point at
// the wrong character, so the place goes into the formula's line itself:
//   blue formula:1:4: error: unexpected '*'      blue formula:1:4: error: unexpected '*'
//     b +* 2                                 ->    b +«*» 2
//        ^
#pragma once

#include <string>

// The fault with each caret line folded into the line above it: the
// characters it marks between « and », or «» where it marks the end.
std::string FaultWithMarkedPlace(const std::string& fault);
