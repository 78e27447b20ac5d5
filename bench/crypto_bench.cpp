// quorvix-crypto-bench: the time of one VMP signature and one MCX encryption
// of a whole card, and of one MCX decryption (how every command recognises an
// MCX card), measured in one process: the median of several batches, in
// microseconds per card.
//
//   quorvix-crypto-bench [BATCHES]   default 15 batches of 200 cards each

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ps1/card.h"
#include "ps1/containers.h"
#include "ps1/signature.h"
#include "testing/samples.h"

namespace {

using quorvix::ps1::Bytes;

constexpr std::size_t kPerBatch = 200;

// Keeps the optimiser from dropping work whose result is unused.
volatile std::size_t g_sink = 0;

template <class Op>
double median_microseconds(std::size_t batches, Op op) {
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
    const Bytes card = quorvix::samples::random_card(2024);
    const Bytes mcx = *quorvix::ps1::mcx_encrypt(card);

    const double sign =
        median_microseconds(batches, [&] { return quorvix::ps1::to_vmp(card)->size(); });
    const double encrypt =
        median_microseconds(batches, [&] { return quorvix::ps1::mcx_encrypt(card)->size(); });
    const double decrypt =
        median_microseconds(batches, [&] { return quorvix::ps1::mcx_decrypt(mcx)->card.size(); });
    std::printf("one card (%zu batches of %zu, medians):\n", batches, kPerBatch);
    std::printf("  VMP signature (to_vmp):   %8.1f us\n", sign);
    std::printf("  MCX encryption:           %8.1f us\n", encrypt);
    std::printf("  MCX decryption and check: %8.1f us\n", decrypt);
    return 0;
}
