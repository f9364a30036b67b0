/*
 * Makes random hex tokens from std::random_device and compares secrets in a loop whose length
 * depends only on the expected text.
 */
#include "secrets.h"

#include <array>
#include <cstdint>
#include <random>

namespace telvane::devbackend {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> randomBytes() {
    // std::random_device reads the operating system's entropy source on every platform we build.
    std::random_device device;
    std::array<std::uint8_t, N> bytes{};
    for (auto &byte : bytes)
        byte = static_cast<std::uint8_t>(device());
    return bytes;
}

void appendHex(std::string &out, std::uint8_t byte) {
    constexpr char digits[] = "0123456789abcdef";
    // High nibble first: 0xa7 gives "a7", so 32 random bytes make a 64-character secret.
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

} // namespace

std::string newPairingSecret() {
    std::string secret;
    for (const auto byte : randomBytes<32>())
        appendHex(secret, byte);
    return secret;
}

std::string newUuid() {
    auto bytes = randomBytes<16>();
    // Byte 6 takes 4 as its high nibble (the version) and byte 8 takes 10 as its top two bits (the
    // variant); dashes before bytes 4, 6, 8 and 10 give the 36-character 8-4-4-4-12 layout.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string uuid;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        appendHex(uuid, bytes[i]);
    }
    return uuid;
}

bool equalsInConstantTime(std::string_view expected, std::string_view given) {
    // The length is not secret; the contents are compared in full either way.
    const std::string_view other = given.size() == expected.size() ? given : expected;
    // With unequal lengths, expected is compared with itself and the preset 1 forces false; "abc"
    // against "abd" leaves 'c' ^ 'd' set, which is also false.
    unsigned difference = given.size() == expected.size() ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i)
        difference |=
            static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(other[i]);
    return difference == 0;
}

} // namespace telvane::devbackend
