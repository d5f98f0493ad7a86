#pragma once

// The operational parameters a login settles, and the target's side of
// their negotiation: what it answers to each key the initiator offers.

#include "tools/machine/iscsi/TextKeys.h"

#include <cstdint>
#include <string>

namespace iscsi {

struct SessionParameters {
    // What this target can take in one data segment; declared to the initiator.
    static constexpr std::uint32_t TargetMaxRecvDataSegmentLength = 262144;

    std::uint32_t InitiatorMaxRecvDataSegmentLength = 8192; // bounds what we send in one PDU
    std::uint32_t MaxBurstLength = 262144;
    std::uint32_t FirstBurstLength = 65536;
    bool InitialR2T = true;
    bool ImmediateData = true;
    bool Discovery = false;
    std::string InitiatorName;
    std::string TargetName;
};

// The result of one round of negotiation.
struct NegotiationRound {
    TextPairs Answers;
    // The initiator asked for something this target cannot do (a digest
    // other than None, an authentication method other than None, an error
    // recovery level above 0): the login fails with this status detail.
    bool Refused = false;
    std::string Why;
};

// Answers the keys of one login request and records what was agreed in
// `parameters`. Operational keys are taken in the security stage as well.
NegotiationRound Negotiate(const TextPairs& offered, SessionParameters& parameters);

} // namespace iscsi
