// Reading an input of verify and check piece by piece, so that neither holds
// the file whole: the file is opened as every input is (hostio/input_file.h:
// a regular file only, opened without blocking, so a FIFO or device given
// instead is refused with 66 rather than hanging), and the bytes read so far
// are shown as progress on standard error when asked; the progress line is
// gone when the reading ends, before any result is printed.
// Fails with the open's status and message, or with 74 ("cannot read PATH:
// REASON") for a read error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.h"
#include "hostio/command_context.h"

namespace tarn::refdisc {

// Takes the next piece of the file; false stops the reading (the rest cannot
// change the result).
using PieceFn = std::function<bool(std::span<const std::uint8_t> piece)>;

// Reads path in pieces of at most piece_size bytes and hands them to take in
// order. `label` names the work in the progress line ("verify disc.img").
// The file is one of the command's inputs; the progress line is written
// through its messages.
Result<void> read_in_pieces(hostio::CommandContext& command, const std::string& path,
                            std::size_t piece_size, const std::string& label, bool progress,
                            const PieceFn& take);

}  // namespace tarn::refdisc
