/*
 * Moves whole cards frame by frame over a CardDevice and compares or lists frames. Reading and
 * writing share one pattern: a fault reported by the device leads to a cleared line and another
 * attempt, while an error from the device ends the transfer at once.
 */
#include "devices/transfer.h"

#include <fmt/format.h>

#include <algorithm>

namespace quorvix::devices {

namespace {

Error out_of_retries(std::string_view doing, std::uint16_t frame, const std::string& port,
                     const std::string& fault) {
    // The count includes the first attempt: with 3 retries the message says 4 times.
    return Error(fmt::format("{} frame {} on {} failed {} times: {}", doing, frame, port,
                             kMaxRetries + 1, fault));
}

// The image must reach the end of the frame asked for; frame 1023 needs all 131072 bytes.
ByteView frame_of(ByteView image, std::uint16_t frame) {
    return image.subspan(std::size_t{frame} * kFrameSize, kFrameSize);
}

}  // namespace

Result<Bytes> read_all_frames(CardDevice& device, const std::string& port,
                              const Progress& progress) {
    Bytes card;
    card.reserve(kFrameCount * kFrameSize);
    for (std::uint16_t frame = 0; frame < kFrameCount; ++frame) {
        std::string fault;
        for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
            // The first attempt skips this; later ones must not read what is left of a bad answer.
            if (attempt > 0) device.clear_line();
            auto read = device.read_frame(frame);
            if (!read) {
                return std::unexpected(
                    std::move(read.error()).context(fmt::format("reading frame {}", frame)));
            }
            if (read->data) {
                card.insert(card.end(), read->data->begin(), read->data->end());
                // An earlier attempt may have left its fault here, and the check after the loop
                // takes any text as failure. That check also relies on a device giving a fault
                // whenever it gives no data.
                fault.clear();
                break;
            }
            fault = std::move(read->fault);
        }
        if (!fault.empty()) return std::unexpected(out_of_retries("reading", frame, port, fault));
        if (progress) progress(std::size_t{frame} + 1);
    }
    return card;
}

// Both cards must be full size, as all frames are looked at in each.
std::vector<std::uint16_t> differing_frames(ByteView a, ByteView b) {
    std::vector<std::uint16_t> out;
    for (std::uint16_t frame = 0; frame < kFrameCount; ++frame) {
        ByteView x = frame_of(a, frame);
        ByteView y = frame_of(b, frame);
        if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) out.push_back(frame);
    }
    return out;
}

Result<void> write_frames(CardDevice& device, const std::string& port, ByteView image,
                          std::span<const std::uint16_t> frames,
                          std::vector<std::uint16_t>& written, const Progress& progress) {
    for (std::uint16_t frame : frames) {
        std::string fault;
        for (int attempt = 0; attempt <= kMaxRetries; ++attempt) {
            if (attempt > 0) device.clear_line();
            auto answer = device.write_frame(frame, frame_of(image, frame));
            if (!answer) {
                return std::unexpected(
                    std::move(answer.error()).context(fmt::format("writing frame {}", frame)));
            }
            fault = std::move(*answer);
            if (fault.empty()) break;
        }
        if (!fault.empty()) return std::unexpected(out_of_retries("writing", frame, port, fault));
        // Added only once the device has confirmed the frame. The list is not emptied first, so
        // progress also counts entries the caller left in it.
        written.push_back(frame);
        if (progress) progress(written.size());
    }
    return {};
}

std::string frame_ranges(std::span<const std::uint16_t> frames) {
    std::string out;
    for (std::size_t i = 0; i < frames.size();) {
        // `j` moves to the last frame of the run that starts at `i`. For 3, 5, 192, 193, 194 the
        // runs end at 3, 5 and 194, giving "3, 5, 192-194". Only ascending neighbours join, so an
        // unsorted list gives more, shorter parts.
        std::size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += j == i ? fmt::format("{}", frames[i]) : fmt::format("{}-{}", frames[i], frames[j]);
        i = j + 1;
    }
    return out;
}

}  // namespace quorvix::devices
