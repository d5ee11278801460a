// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes off the line, then the probe the start-up search sends: whatever
// came before, the module must not fail, and must answer the probe. The one
// exception is a frame whose STX came last: the probe's first byte is then
// taken as that frame's address and the probe is lost, as on a real line,
// but the next probe must be answered.

#include "FuzzCheck.h"
#include "core/Module.h"

#include <span>

using orvik::fuzz::check;

namespace {

const std::uint8_t kProbe[] = {3, 3, 2, 0, 18, 0, 0, 0, 3, 3};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvik::sim;
    // A small EEPROM: its wrap comes sooner, and a compressed block that
    // never ends gives up sooner.
    Module module(4096);
    module.receive(std::span(data, size));
    const bool probeIsAddress = module.awaitingAddress();
    const auto first = module.receive(kProbe);
    check(probeIsAddress || (!first.empty() && first.back() == kAck),
          "the probe is not answered ACK");
    check(module.receive(kProbe) == std::vector<std::uint8_t>{kAck},
          "a second probe is not answered ACK alone");
    check(module.displayPointer() == 0, "the probe did not set the display address");
    return 0;
}
