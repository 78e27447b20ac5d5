// quorvix-crypto-bench: the time of SHA-256, HMAC-SHA1 and AES-128-CBC of
// 128 KiB (the figures `openssl speed -bytes 131072` gives), of one VMP
// signature and one MCX encryption of a whole card, and of one MCX
// decryption (how every command recognises an MCX card), measured in one
// process: the median of several batches, in microseconds each. Each figure
// twice: on the path the program takes on this processor, and on the
// library's code alone.
//
//   quorvix-crypto-bench [BATCHES]   default 15 batches of 200 each

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "ps1/card.h"
#include "ps1/crypto.h"
#include "ps1/crypto_cpu.h"
#include "ps1/formats/mcx.h"
#include "ps1/formats/vmp.h"
#include "testing/samples.h"

namespace {

using quorvix::Bytes;

constexpr std::size_t kPerBatch = 200;

// Keeps the optimiser from dropping work whose result is unused.
volatile std::size_t g_sink = 0;

template <class Op>
double median_microseconds(std::size_t batches, const Op& op) {
    std::vector<double> per_card;
    for (std::size_t b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kPerBatch; ++i) g_sink = g_sink + op();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        per_card.push_back(took.count() / static_cast<double>(kPerBatch));
    }
    std::ranges::sort(per_card);
    return per_card[per_card.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t batches = 15;
    if (argc == 2) {
        const std::string_view arg(argv[1]);
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), batches);
        if (ec != std::errc() || end != arg.data() + arg.size() || batches == 0) {
            std::fputs("usage: quorvix-crypto-bench [BATCHES]\n", stderr);
            return 2;
        }
    }
    namespace ps1 = quorvix::ps1;
    const Bytes card = quorvix::samples::random_card(2024);
    const Bytes mcx = *ps1::mcx_encrypt(card);
    const Bytes bytes(card.begin(), card.end());  // 128 KiB
    const ps1::AesKey key{};
    const ps1::AesBlock iv{};

    struct Row {
        const char* what;
        std::function<std::size_t()> op;
    };
    const std::vector<Row> rows = {
        {"SHA-256 of 128 KiB", [&] { return std::size_t{ps1::sha256(bytes)[0]}; }},
        {"HMAC-SHA1 of 128 KiB", [&] { return std::size_t{ps1::hmac_sha1(key, bytes)[0]}; }},
        {"AES-128-CBC encryption of 128 KiB",
         [&] { return ps1::aes128_cbc_encrypt(key, iv, bytes)->size(); }},
        {"AES-128-CBC decryption of 128 KiB",
         [&] { return ps1::aes128_cbc_decrypt(key, iv, bytes)->size(); }},
        {"VMP signature of a card (to_vmp)", [&] { return ps1::to_vmp(card)->size(); }},
        {"MCX encryption of a card", [&] { return ps1::mcx_encrypt(card)->size(); }},
        {"MCX decryption and check", [&] { return ps1::mcx_decrypt(mcx)->card.size(); }},
    };
    const ps1::crypto_cpu::Support support = ps1::crypto_cpu::support();
    std::printf("medians of %zu batches of %zu, in microseconds; processor: SHA %s, AES %s\n",
                batches, kPerBatch, support.sha ? "yes" : "no", support.aes ? "yes" : "no");
    std::printf("%-36s %10s %10s\n", "", "program", "library");
    for (const Row& row : rows) {
        const double program = median_microseconds(batches, row.op);
        const ps1::crypto_cpu::testing::LibraryOnly library_only;
        const double library = median_microseconds(batches, row.op);
        std::printf("%-36s %10.1f %10.1f\n", row.what, program, library);
    }
    return 0;
}
