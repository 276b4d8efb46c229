#pragma once
// Verification of minisign signatures with libsodium: the signature of an update archive is
// checked over the exact bytes before anything of it is unpacked.
//
// A public key is the key line of a minisign public-key file ("RWQ..."; 2 bytes "Ed", an 8-byte key
// id, the 32-byte Ed25519 key), given as that file's text, as its key line, or as the standard
// base64 of the file's text (the form the update settings carry). A signature is a minisign
// signature file: an untrusted comment, the signature line ("Ed" over the bytes, or "ED" over
// their BLAKE2b-512 hash, then the key id and the 64-byte signature), the trusted comment and the
// global signature over the signature and the trusted comment; given as the file's text or its
// base64.

#include "common/result.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kolvex::addons {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 32> public_key {};
};

struct MinisignSignature {
    bool prehashed = false; // "ED"; false for the legacy "Ed"
    std::array<std::uint8_t, 8> key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature {};
};

Result<MinisignKey, std::string> parse_minisign_key(std::string_view text);
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks the signature over `bytes`: the key id, the signature itself and the global signature of
// the trusted comment. The error says which check failed.
Result<void, std::string> verify_minisign(MinisignKey const&, MinisignSignature const&, std::span<std::uint8_t const> bytes);

// The key id as minisign prints it (16 upper-case hex digits, the bytes in reverse order).
std::string key_id_text(std::array<std::uint8_t, 8> const& key_id);

}
