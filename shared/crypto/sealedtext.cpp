#include "crypto/sealedtext.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace {

// The digit is at 0, the nonce at 1 to 8 and the ciphertext from 9 on, so one sealed block makes 9
// + 32 = 41 characters. seal_with appends its pieces in this same order.
constexpr size_t kNonceOffset = 1;
constexpr size_t kNonceLength = 8;
constexpr size_t kCipherOffset = kNonceOffset + kNonceLength;
constexpr size_t kBlock = 16;

const char kHexDigits[] = "0123456789abcdef";

std::string fixed_key_part(std::string_view given)
{
    // "abc" becomes those three letters and five zero bytes; anything past 8 bytes is dropped.
    // Both directions pass through here, so they agree on the key.
    std::string part(given);
    part.resize(8, '\0');
    return part;
}

int check_digit(std::string_view cipher_hex)
{
    // XORs the character codes, not the digit values, and keeps the low four bits: "1f" is 0x31 ^
    // 0x66 = 0x57, which gives 7.
    unsigned char x = 0;
    for (char c : cipher_hex)
        x ^= static_cast<unsigned char>(c);
    return x & 0x0f;
}

// SHA-1 of key part + nonce as 40 lower-case hex characters; the last 16 are the AES key.
std::array<unsigned char, 16> cipher_key(std::string_view key_part, std::string_view nonce)
{
    std::string key_string = fixed_key_part(key_part);
    key_string.append(nonce.data(), nonce.size());
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(key_string.data()), key_string.size(), digest);
    char hex[41];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i) {
        hex[2 * i] = kHexDigits[digest[i] >> 4];
        hex[2 * i + 1] = kHexDigits[digest[i] & 0x0f];
    }
    std::array<unsigned char, 16> key{};
    // The key is the characters at 24 to 39 themselves, not the 8 bytes they spell. Decoding them
    // would make existing sealed texts unreadable.
    memcpy(key.data(), hex + 24, 16);
    return key;
}

// Upper-case digits give -1 as well, so decrypt_text refuses them.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// AES-128-ECB over whole blocks, no padding added or removed by OpenSSL.
bool aes_ecb(bool encrypt, const std::array<unsigned char, 16> &key, const unsigned char *in, size_t length,
             unsigned char *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    // Padding must stay off: when encrypting, OpenSSL would otherwise add a block that the
    // caller's buffer has no room for. In return, length must be a multiple of 16 or the final
    // step fails.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    int written = 0;
    int final_written = 0;
    ok = ok && EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(length)) == 1 &&
         EVP_CipherFinal_ex(ctx, out + written, &final_written) == 1 &&
         static_cast<size_t>(written + final_written) == length;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

std::string sealed_text_build_key_part() { return fixed_key_part(ZYNTRA_SEAL_KEY_PART); }

std::optional<std::string> decrypt_text(std::string_view sealed) { return decrypt_text(sealed, ZYNTRA_SEAL_KEY_PART); }

std::optional<std::string> decrypt_text(std::string_view sealed, std::string_view key_part)
{
    if (sealed.size() <= kCipherOffset)
        return std::nullopt;
    const std::string_view cipher_hex = sealed.substr(kCipherOffset);
    const char c = sealed[0];
    // 87 is 'a' - 10, so 'c' (99) gives 12.
    const int stated = c <= '9' ? c - '0' : c - 87;
    if (stated != check_digit(cipher_hex))
        return std::nullopt;
    // Odd lengths and foreign characters are damage, as is less than one whole block.
    if (cipher_hex.size() % 2 != 0 || cipher_hex.size() < 2 * kBlock)
        return std::nullopt;
    std::vector<unsigned char> bytes(cipher_hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = hex_value(cipher_hex[2 * i]);
        const int lo = hex_value(cipher_hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    // Bytes after the last whole block are ignored: 70 hex digits are 35 bytes, of which two
    // blocks, 32 bytes, are decrypted.
    const size_t blocks = cipher_hex.size() / (2 * kBlock);
    // The extra zero byte ends the text when it fills its last block completely. The result stops
    // at the first zero, which also drops the padding.
    std::vector<unsigned char> plain(blocks * kBlock + 1, 0);
    if (!aes_ecb(false, cipher_key(key_part, sealed.substr(kNonceOffset, kNonceLength)), bytes.data(), blocks * kBlock,
                 plain.data()))
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(plain.data()));
}

namespace {

std::optional<std::string> seal_with(std::string_view plain, std::string_view key_part, std::string_view nonce)
{
    // decrypt_text stops at the first zero byte, so nothing after one could be read back.
    const size_t zero = plain.find('\0');
    const size_t length = zero == std::string_view::npos ? plain.size() : zero;
    if (length == 0 || nonce.size() != kNonceLength)
        return std::nullopt;
    // Rounds up to whole blocks: 17 bytes become 32, while 16 stay 16 with no padding block.
    const size_t padded = (length + kBlock - 1) / kBlock * kBlock;
    std::vector<unsigned char> in(padded, 0);
    std::copy(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(length), in.begin());
    std::vector<unsigned char> out(padded);
    if (!aes_ecb(true, cipher_key(key_part, nonce), in.data(), padded, out.data()))
        return std::nullopt;
    std::string hex;
    hex.reserve(2 * padded);
    for (unsigned char b : out) {
        hex += kHexDigits[b >> 4];
        hex += kHexDigits[b & 0x0f];
    }
    std::string sealed;
    sealed += kHexDigits[check_digit(hex)];
    sealed.append(nonce.data(), nonce.size());
    sealed += hex;
    return sealed;
}

std::string random_nonce()
{
    // A fresh random nonce per seal, so equal texts never seal to equal ciphertexts.
    unsigned char random[4];
    // Four bytes make the 8 hex characters that seal_with demands. An empty string reports that no
    // random bytes were available.
    if (RAND_bytes(random, sizeof random) != 1)
        return std::string();
    std::string digits;
    for (unsigned char b : random) {
        digits += kHexDigits[b >> 4];
        digits += kHexDigits[b & 0x0f];
    }
    return digits;
}

// The first 8 hex digits of SHA-256 over the key part and the text that is sealed (up to
// its first zero byte, as seal_with takes it).
std::string content_nonce(std::string_view plain, std::string_view key_part)
{
    const size_t zero = plain.find('\0');
    std::string input = fixed_key_part(key_part);
    input.append(plain.data(), zero == std::string_view::npos ? plain.size() : zero);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(input.data()), input.size(), digest);
    std::string digits;
    for (size_t i = 0; i < kNonceLength / 2; ++i) {
        digits += kHexDigits[digest[i] >> 4];
        digits += kHexDigits[digest[i] & 0x0f];
    }
    return digits;
}

}  // namespace

std::optional<std::string> encrypt_text_reproducibly(std::string_view plain)
{
    return seal_with(plain, ZYNTRA_SEAL_KEY_PART, content_nonce(plain, ZYNTRA_SEAL_KEY_PART));
}

std::optional<std::string> encrypt_text_with_nonce(std::string_view plain, std::string_view nonce)
{
    // Any nonce length other than 8 gives an empty result. The same text and nonce give the same
    // sealed text each time.
    return seal_with(plain, ZYNTRA_SEAL_KEY_PART, nonce);
}

std::optional<std::string> encrypt_text(std::string_view plain) { return encrypt_text(plain, ZYNTRA_SEAL_KEY_PART); }

std::optional<std::string> encrypt_text(std::string_view plain, std::string_view key_part)
{
    const std::string nonce = random_nonce();
    if (nonce.empty())
        return std::nullopt;
    return seal_with(plain, key_part, nonce);
}
