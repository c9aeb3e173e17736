#include <gtest/gtest.h>

#include <string>

#include "crypto/sealedtext.h"

namespace {

// Computed outside this code base with sha1sum and `openssl enc -aes-128-ecb -nopad`
// for the default key part and the nonce "0123abcd".
struct Vector {
    const char *plain;
    const char *sealed;
};
const Vector kVectors[] = {
    {"hello", "c0123abcdded3ae36409edcc249c4058b3c2dd1f5"},
    {"{\"a\":1}0123456789",
     "70123abcde31d9ebe06ce6de574a63499a31f799b698f511d7c47c2aa5dfa36c7b36a039c"},
};

bool default_key() { return std::string(ZYNTRA_SEAL_KEY_PART) == "Zy7r4Lm8"; }

}  // namespace

TEST(SealedText, KnownAnswerVectors)
{
    // Another key part gives other ciphertext, so such a build skips the vectors and does not fail
    // on them.
    if (!default_key())
        GTEST_SKIP() << "vectors are for the default key part";
    for (const Vector &v : kVectors) {
        EXPECT_EQ(encrypt_text_with_nonce(v.plain, "0123abcd").value_or("<fail>"), v.sealed) << v.plain;
        EXPECT_EQ(decrypt_text(v.sealed).value_or("<fail>"), v.plain) << v.plain;
    }
}

TEST(SealedText, RoundTripLengths)
{
    struct Case {
        size_t length;
        size_t sealed_length;
    } cases[] = {{1, 9 + 32}, {15, 9 + 32}, {16, 9 + 32}, {17, 9 + 64}, {1000, 9 + 2016}};
    // The 9 is check digit plus nonce. 16 bytes still fit one block, so no padding block is added;
    // 17 need two, and 1000 need 63, which is 63 * 32 = 2016 digits.
    for (const Case &c : cases) {
        std::string plain;
        for (size_t i = 0; i < c.length; ++i)
            plain += static_cast<char>('a' + i % 26);
        const auto sealed = encrypt_text(plain);
        ASSERT_TRUE(sealed) << c.length;
        EXPECT_EQ(sealed->size(), c.sealed_length) << c.length;
        EXPECT_EQ(sealed->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(decrypt_text(*sealed).value_or("<fail>"), plain) << c.length;
    }
}

TEST(SealedText, FreshNoncePerSeal)
{
    EXPECT_NE(encrypt_text("same text").value(), encrypt_text("same text").value());
}

// The nonce of a reproducible seal is SHA-256 over key part and text; the vector was
// computed outside this code base with sha256sum, sha1sum and openssl as above.
TEST(SealedText, ReproducibleSealHasTheContentNonce)
{
    if (!default_key())
        GTEST_SKIP() << "vectors are for the default key part";
    EXPECT_EQ(encrypt_text_reproducibly("hello").value_or("<fail>"), "cff19c9af9fd1351349b6ec2c7352f627ac739137");
}

TEST(SealedText, ReproducibleSealIsStableAndOpens)
{
    const std::string texts[] = {"{\"questions\":[]}", "{\"questions\":[1]}", std::string(1000, 'q')};
    std::string nonces;
    for (const std::string &plain : texts) {
        const auto sealed = encrypt_text_reproducibly(plain);
        ASSERT_TRUE(sealed) << plain;
        EXPECT_EQ(encrypt_text_reproducibly(plain).value_or("<fail>"), *sealed) << plain;
        EXPECT_EQ(decrypt_text(*sealed).value_or("<fail>"), plain) << plain;
        // Texts that differ get nonces that differ, as random ones would.
        EXPECT_EQ(nonces.find(sealed->substr(1, 8)), std::string::npos) << plain;
        nonces += sealed->substr(1, 8) + " ";
    }
    EXPECT_FALSE(encrypt_text_reproducibly(""));
}

TEST(SealedText, RejectsDamage)
{
    const std::string good = kVectors[0].sealed;
    std::string upper = good;
    upper[0] = static_cast<char>(toupper(upper[0]));  // 'c' -> 'C'
    // One hex digit with a matching check digit ('0' ^ nothing = 0): only its length is wrong.
    std::string odd = "0" + good.substr(1, 8) + "0";
    std::string odd_block = good + "a";
    // The added 'a' XORs 1 into the check, so 'c' (12) becomes 'd' (13). With the check digit
    // matching, only the odd length is left to reject.
    odd_block[0] = "0123456789abcdef"[(std::stoi(std::string(1, good[0]), nullptr, 16) ^ ('a' & 15))];
    std::string non_hex = good;
    non_hex[12] = 'G';
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no ciphertext", good.substr(0, 9)},
        {"upper-case check digit", upper},
        {"trailing line end", good + "\n"},
        {"odd length", odd},
        {"odd length after a whole block", odd_block},
        {"non-hex digit", non_hex},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(decrypt_text(c.text)) << c.name;
}

TEST(SealedText, ChangedNonceGivesGarbage)
{
    std::string sealed = kVectors[0].sealed;
    // Index 3 lies inside the nonce (indexes 1 to 8). Decryption therefore still succeeds, but
    // yields a different text.
    sealed[3] = sealed[3] == '2' ? '3' : '2';  // the check digit covers only the ciphertext
    const auto plain = decrypt_text(sealed);
    ASSERT_TRUE(plain);
    EXPECT_NE(*plain, "hello");
}

TEST(SealedText, EmptyPlaintextFails)
{
    EXPECT_FALSE(encrypt_text(""));
    // The explicit length 4 keeps the leading zero byte in the string; without it the constructor
    // would stop there. A text starting with a zero byte is refused just like an empty one.
    EXPECT_FALSE(encrypt_text(std::string("\0abc", 4)));
}
