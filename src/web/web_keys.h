// Turns the page's key names (KeyboardEvent.key) into the PC keyboard's codes: a
// character code, or for keys without one an extended key, delivered as 0 followed
// by its scan code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/machine.h"

// The PC's codes for the key the page names, or nothing for keys the PC keyboard
// does not send (modifiers alone, dead keys, characters outside ASCII).
std::optional<PcKey> TranslateWebKey(std::string_view key, bool shift);
