// Sealed text: check digit, 8-character nonce, AES-128-ECB ciphertext in lower-case hex.
// Protects the question set, the installation id and report bodies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Empty when the check digit is wrong, the ciphertext is empty, odd-length or not
// lower-case hex, or the text is shorter than check digit plus nonce.
std::optional<std::string> decrypt_text(std::string_view sealed);

// Empty for an empty plaintext (the text up to its first zero byte).
std::optional<std::string> encrypt_text(std::string_view plain);

// For tests and tools: seal with a given 8-character nonce instead of a random one.
std::optional<std::string> encrypt_text_with_nonce(std::string_view plain, std::string_view nonce);

// Seals with a nonce taken from the text and the key part, so the same input always seals
// to the same bytes: for files built into a package, which must not differ between two
// builds. Only for texts that may show that they are equal; every other seal is random.
std::optional<std::string> encrypt_text_reproducibly(std::string_view plain);

// The same with the fixed half given at run time (a server takes it as a setting);
// it is padded or cut to 8 bytes like the build setting.
std::optional<std::string> decrypt_text(std::string_view sealed, std::string_view key_part);
std::optional<std::string> encrypt_text(std::string_view plain, std::string_view key_part);

// The build setting's value, the default of such a setting.
std::string sealed_text_build_key_part();
