// Sealed-text decoder: any text that opens must seal again (with the same nonce) to a text
// that opens to the same plaintext; the key-part variant agrees with the build setting.
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/sealedtext.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const auto plain = decrypt_text(text);
    const auto withPart = decrypt_text(text, sealed_text_build_key_part());
    FUZZ_CHECK(plain.has_value() == withPart.has_value());
    if (!plain)
        return 0;
    FUZZ_CHECK(*plain == *withPart);
    FUZZ_CHECK(text.size() >= 9);
    // Sealing takes the text up to its first zero byte.
    const std::string head = plain->substr(0, plain->find('\0'));
    if (head.empty())
        return 0;
    const auto again = encrypt_text_with_nonce(head, text.substr(1, 8));
    FUZZ_CHECK(again.has_value());
    const auto reopened = decrypt_text(*again);
    FUZZ_CHECK(reopened.has_value());
    FUZZ_CHECK(reopened->substr(0, reopened->find('\0')) == head);
    return 0;
}
