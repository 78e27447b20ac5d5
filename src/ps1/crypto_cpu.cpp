#include "ps1/crypto_cpu.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVIX_X86_64_CRYPTO 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quorvix::ps1::crypto_cpu {

namespace {

bool g_library_only = false;

}  // namespace

namespace testing {

LibraryOnly::LibraryOnly() { g_library_only = true; }
LibraryOnly::~LibraryOnly() { g_library_only = false; }

}  // namespace testing

HmacSha1::HmacSha1(ByteView key) {
    // A key longer than a block is replaced by its digest; a shorter one is
    // padded with zeros.
    std::array<std::uint8_t, Sha1::kBlockSize> block{};
    if (key.size() > block.size()) {
        Sha1 digest;
        digest.update(key);
        std::ranges::copy(digest.finish(), block.begin());
    } else {
        std::ranges::copy(key, block.begin());
    }
    std::array<std::uint8_t, Sha1::kBlockSize> pad{};
    std::ranges::transform(block, pad.begin(),
                           [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x36); });
    inner_.update(pad);
    std::ranges::transform(block, pad.begin(),
                           [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 0x5C); });
    outer_.update(pad);
}

Sha1Digest HmacSha1::finish() {
    outer_.update(inner_.finish());
    return outer_.finish();
}

#ifdef QUORVIX_X86_64_CRYPTO

namespace {

Support detect() {
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return {};
    const bool ssse3 = (c & bit_SSSE3) != 0;
    const bool sse41 = (c & bit_SSE4_1) != 0;
    const bool aes = (c & bit_AES) != 0;
    bool sha = false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) sha = (b & bit_SHA) != 0;
    return {.sha = sha && ssse3 && sse41, .aes = aes};
}

#define QUORVIX_TARGET_SHA __attribute__((target("sha,ssse3,sse4.1")))
#define QUORVIX_TARGET_AES __attribute__((target("aes")))

__m128i load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void store(std::uint8_t* at, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

// ---- SHA-1 ----
// A block is 20 groups of 4 rounds. The state is kept as ABCD in one
// register (A in the top lane) and E in the top lane of another; the message
// words of each group come from the four groups before it.

// W[4g..4g+3] from the groups g-4 .. g-1.
QUORVIX_TARGET_SHA __m128i sha1_next(__m128i w4, __m128i w3, __m128i w2, __m128i w1) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w4, w3), w2), w1);
}

// Group G (rounds 4G..4G+3, by function G / 5). `words` holds the last four
// groups' message words, group G's in place of group G-4's; the first four
// are the block's own. `previous` is ABCD as it was before the group before,
// from which this group's E comes; before group 0 it is E itself.
template <std::size_t G>
QUORVIX_TARGET_SHA void sha1_group(__m128i& abcd, __m128i& previous, __m128i (&words)[4]) {
    __m128i& w = words[G % 4];
    if constexpr (G >= 4) {
        w = sha1_next(w, words[(G + 1) % 4], words[(G + 2) % 4], words[(G + 3) % 4]);
    }
    const __m128i e = G == 0 ? _mm_add_epi32(previous, w) : _mm_sha1nexte_epu32(previous, w);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

template <std::size_t... G>
QUORVIX_TARGET_SHA void sha1_groups(__m128i& abcd, __m128i& previous, __m128i (&words)[4],
                                    std::index_sequence<G...> /*groups*/) {
    (sha1_group<G>(abcd, previous, words), ...);
}

}  // namespace

QUORVIX_TARGET_SHA void sha1_blocks(std::array<std::uint32_t, 5>& state, const std::uint8_t* blocks,
                                    std::size_t count) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
    __m128i abcd =
        _mm_shuffle_epi32(load(reinterpret_cast<const std::uint8_t*>(state.data())), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abcd_before = abcd;
        __m128i words[4];
        for (std::size_t i = 0; i < 4; ++i) {
            words[i] = _mm_shuffle_epi8(load(blocks + 16 * i), reverse);
        }
        __m128i previous = e0;
        sha1_groups(abcd, previous, words, std::make_index_sequence<20>());
        e0 = _mm_sha1nexte_epu32(previous, e0);
        abcd = _mm_add_epi32(abcd, abcd_before);
    }
    store(reinterpret_cast<std::uint8_t*>(state.data()), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

// ---- SHA-256 ----
// A block is 16 groups of 4 rounds, two at a time. The state is kept as ABEF
// and CDGH, the order SHA256RNDS2 takes it in.

namespace {

alignas(16) constexpr std::array<std::uint32_t, 64> kSha256Rounds = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

// W[4g..4g+3] from the groups g-4 .. g-1.
QUORVIX_TARGET_SHA __m128i sha256_next(__m128i w4, __m128i w3, __m128i w2, __m128i w1) {
    const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w4, w3), _mm_alignr_epi8(w1, w2, 4));
    return _mm_sha256msg2_epu32(sum, w1);
}

QUORVIX_TARGET_SHA void sha256_group(__m128i& abef, __m128i& cdgh, __m128i w, std::size_t group) {
    __m128i k = _mm_add_epi32(
        w, _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256Rounds[4 * group])));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
    k = _mm_shuffle_epi32(k, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
}

}  // namespace

QUORVIX_TARGET_SHA void sha256_blocks(std::array<std::uint32_t, 8>& state,
                                      const std::uint8_t* blocks, std::size_t count) {
    const __m128i reverse_words = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
    const auto* words = reinterpret_cast<const std::uint8_t*>(state.data());
    const __m128i dcba = _mm_shuffle_epi32(load(words), 0xB1);  // C D A B
    const __m128i efgh = _mm_shuffle_epi32(load(words + 16), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i w0 = _mm_shuffle_epi8(load(blocks), reverse_words);
        __m128i w1 = _mm_shuffle_epi8(load(blocks + 16), reverse_words);
        __m128i w2 = _mm_shuffle_epi8(load(blocks + 32), reverse_words);
        __m128i w3 = _mm_shuffle_epi8(load(blocks + 48), reverse_words);
        sha256_group(abef, cdgh, w0, 0);
        sha256_group(abef, cdgh, w1, 1);
        sha256_group(abef, cdgh, w2, 2);
        sha256_group(abef, cdgh, w3, 3);
        for (std::size_t g = 4; g < 16; g += 4) {
            w0 = sha256_next(w0, w1, w2, w3);
            sha256_group(abef, cdgh, w0, g);
            w1 = sha256_next(w1, w2, w3, w0);
            sha256_group(abef, cdgh, w1, g + 1);
            w2 = sha256_next(w2, w3, w0, w1);
            sha256_group(abef, cdgh, w2, g + 2);
            w3 = sha256_next(w3, w0, w1, w2);
            sha256_group(abef, cdgh, w3, g + 3);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    auto* out = reinterpret_cast<std::uint8_t*>(state.data());
    store(out, _mm_blend_epi16(feba, dchg, 0xF0));      // D C B A
    store(out + 16, _mm_alignr_epi8(dchg, feba, 8));    // H G F E
}

// ---- AES-128 ----

namespace {

// (A C array: std::array would drop __m128i's alignment attribute.)
struct RoundKeys {
    __m128i key[11];
};

// The next round key from `key` and AESKEYGENASSIST's word of it.
QUORVIX_TARGET_AES __m128i next_round_key(__m128i key, __m128i assist) {
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, _mm_shuffle_epi32(assist, 0xFF));
}

template <int Rcon>
QUORVIX_TARGET_AES void expand(RoundKeys& keys, std::size_t round) {
    keys.key[round] =
        next_round_key(keys.key[round - 1], _mm_aeskeygenassist_si128(keys.key[round - 1], Rcon));
}

QUORVIX_TARGET_AES RoundKeys encryption_keys(const AesKey& key) {
    RoundKeys keys{};
    keys.key[0] = load(key.data());
    expand<0x01>(keys, 1);
    expand<0x02>(keys, 2);
    expand<0x04>(keys, 3);
    expand<0x08>(keys, 4);
    expand<0x10>(keys, 5);
    expand<0x20>(keys, 6);
    expand<0x40>(keys, 7);
    expand<0x80>(keys, 8);
    expand<0x1B>(keys, 9);
    expand<0x36>(keys, 10);
    return keys;
}

// The equivalent inverse cipher's keys: the encryption keys in reverse,
// the inner ones through InvMixColumns.
QUORVIX_TARGET_AES RoundKeys decryption_keys(const AesKey& key) {
    const RoundKeys forward = encryption_keys(key);
    RoundKeys keys{};
    keys.key[0] = forward.key[10];
    for (std::size_t i = 1; i < 10; ++i) keys.key[i] = _mm_aesimc_si128(forward.key[10 - i]);
    keys.key[10] = forward.key[0];
    return keys;
}

QUORVIX_TARGET_AES __m128i encrypt_block(const RoundKeys& keys, __m128i block) {
    block = _mm_xor_si128(block, keys.key[0]);
    for (std::size_t i = 1; i < 10; ++i) block = _mm_aesenc_si128(block, keys.key[i]);
    return _mm_aesenclast_si128(block, keys.key[10]);
}

// Blocks decrypted side by side: in CBC each plain block needs only its own
// cipher block and the one before, so decryption need not wait on itself.
constexpr std::size_t kLanes = 8;

}  // namespace

QUORVIX_TARGET_AES void aes128_cbc_encrypt(const AesKey& key, const AesBlock& iv,
                                           std::span<std::uint8_t> bytes) {
    const RoundKeys keys = encryption_keys(key);
    __m128i chain = load(iv.data());
    for (std::size_t at = 0; at + kAesBlockSize <= bytes.size(); at += kAesBlockSize) {
        chain = encrypt_block(keys, _mm_xor_si128(load(bytes.data() + at), chain));
        store(bytes.data() + at, chain);
    }
}

QUORVIX_TARGET_AES void aes128_cbc_decrypt(const AesKey& key, const AesBlock& iv,
                                           std::span<std::uint8_t> bytes) {
    const RoundKeys keys = decryption_keys(key);
    __m128i chain = load(iv.data());
    std::uint8_t* at = bytes.data();
    std::size_t blocks = bytes.size() / kAesBlockSize;
    for (; blocks >= kLanes; blocks -= kLanes, at += kLanes * kAesBlockSize) {
        __m128i cipher[kLanes];
        __m128i state[kLanes];
        for (std::size_t i = 0; i < kLanes; ++i) {
            cipher[i] = load(at + i * kAesBlockSize);
            state[i] = _mm_xor_si128(cipher[i], keys.key[0]);
        }
        for (std::size_t r = 1; r < 10; ++r) {
            for (__m128i& s : state) s = _mm_aesdec_si128(s, keys.key[r]);
        }
        for (std::size_t i = 0; i < kLanes; ++i) {
            const __m128i before = i == 0 ? chain : cipher[i - 1];
            store(at + i * kAesBlockSize,
                  _mm_xor_si128(_mm_aesdeclast_si128(state[i], keys.key[10]), before));
        }
        chain = cipher[kLanes - 1];
    }
    for (; blocks > 0; --blocks, at += kAesBlockSize) {
        const __m128i cipher = load(at);
        __m128i state = _mm_xor_si128(cipher, keys.key[0]);
        for (std::size_t r = 1; r < 10; ++r) state = _mm_aesdec_si128(state, keys.key[r]);
        store(at, _mm_xor_si128(_mm_aesdeclast_si128(state, keys.key[10]), chain));
        chain = cipher;
    }
}

#else  // no x86-64 instructions: support() says none, and nothing below is called

namespace {

Support detect() { return {}; }

}  // namespace

void sha1_blocks(std::array<std::uint32_t, 5>& /*state*/, const std::uint8_t* /*blocks*/,
                 std::size_t /*count*/) {
    std::abort();
}

void sha256_blocks(std::array<std::uint32_t, 8>& /*state*/, const std::uint8_t* /*blocks*/,
                   std::size_t /*count*/) {
    std::abort();
}

void aes128_cbc_encrypt(const AesKey& /*key*/, const AesBlock& /*iv*/,
                        std::span<std::uint8_t> /*bytes*/) {
    std::abort();
}

void aes128_cbc_decrypt(const AesKey& /*key*/, const AesBlock& /*iv*/,
                        std::span<std::uint8_t> /*bytes*/) {
    std::abort();
}

#endif

Support support() {
    static const Support detected = detect();
    return g_library_only ? Support{} : detected;
}

}  // namespace quorvix::ps1::crypto_cpu
