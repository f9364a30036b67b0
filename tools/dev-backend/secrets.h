#pragma once

#include <string>
#include <string_view>

namespace telvane::devbackend {

// 256 random bits as lower-case hex, for pairing secrets.
std::string newPairingSecret();

// A random (version 4) UUID, for new record ids.
std::string newUuid();

// Equality whose running time does not depend on where the texts first differ.
bool equalsInConstantTime(std::string_view expected, std::string_view given);

} // namespace telvane::devbackend
