#include "tools/machine/iscsi/SessionParameters.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace iscsi {
namespace {

bool ParseNumber(const std::string& text, std::uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// A list of values in the initiator's order of preference: this target
// takes "None" wherever it appears, and nothing else.
bool OffersNone(const std::string& list) {
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item == "None") {
            return true;
        }
    }
    return false;
}

std::string YesNo(bool value) {
    return value ? "Yes" : "No";
}

// A numerical key answered with the smaller of the two values (the
// "minimum" functions of the negotiation rules); a value that is not a
// number is answered "Reject".
void AnswerMinimum(const std::string& key, const std::string& offered, std::uint32_t ours,
                   std::uint32_t& agreed, TextPairs& answers) {
    std::uint32_t value = 0;
    if (!ParseNumber(offered, value)) {
        answers.emplace_back(key, "Reject");
        return;
    }
    agreed = std::min(value, ours);
    answers.emplace_back(key, std::to_string(agreed));
}

// One operational key; false when it is not one this target knows.
bool AnswerOperationalKey(const std::string& key, const std::string& value, SessionParameters& parameters,
                          NegotiationRound& round) {
    TextPairs& answers = round.Answers;
    if (key == "HeaderDigest" || key == "DataDigest") {
        if (!OffersNone(value)) {
            round.Refused = true;
            round.Why = "digests are not supported";
        }
        answers.emplace_back(key, "None");
    } else if (key == "MaxRecvDataSegmentLength") {
        // Declarative: each side states what it can receive; ours is
        // announced in the first operational answer.
        std::uint32_t length = 0;
        if (ParseNumber(value, length) && length >= 512) {
            parameters.InitiatorMaxRecvDataSegmentLength = length;
        }
    } else if (key == "MaxBurstLength") {
        AnswerMinimum(key, value, SessionParameters::TargetMaxRecvDataSegmentLength,
                      parameters.MaxBurstLength, answers);
    } else if (key == "FirstBurstLength") {
        AnswerMinimum(key, value, 65536, parameters.FirstBurstLength, answers);
    } else if (key == "InitialR2T") {
        // "Or": the data of a write waits for an R2T if either side wants it.
        parameters.InitialR2T = value != "No";
        answers.emplace_back(key, YesNo(parameters.InitialR2T));
    } else if (key == "ImmediateData") {
        // "And": data in the command PDU only if both sides take it.
        parameters.ImmediateData = value == "Yes";
        answers.emplace_back(key, YesNo(parameters.ImmediateData));
    } else if (key == "MaxConnections" || key == "MaxOutstandingR2T") {
        answers.emplace_back(key, "1");
    } else if (key == "DataPDUInOrder" || key == "DataSequenceInOrder") {
        answers.emplace_back(key, "Yes");
    } else if (key == "ErrorRecoveryLevel") {
        // Level 0: any error ends the session; the initiator logs in again.
        answers.emplace_back(key, "0");
    } else if (key == "DefaultTime2Wait") {
        answers.emplace_back(key, value); // "maximum" against our 0
    } else if (key == "DefaultTime2Retain") {
        answers.emplace_back(key, "0"); // "minimum": nothing is kept after a drop
    } else if (key == "IFMarker" || key == "OFMarker") {
        answers.emplace_back(key, "No");
    } else {
        return false;
    }
    return true;
}

} // namespace

NegotiationRound Negotiate(const TextPairs& offered, SessionParameters& parameters) {
    NegotiationRound round;
    for (const auto& [key, value] : offered) {
        if (key == "InitiatorName") {
            parameters.InitiatorName = value;
        } else if (key == "TargetName") {
            parameters.TargetName = value;
        } else if (key == "SessionType") {
            parameters.Discovery = value == "Discovery";
        } else if (key == "InitiatorAlias") {
            // declarative: nothing to answer
        } else if (key == "AuthMethod") {
            if (!OffersNone(value)) {
                round.Refused = true;
                round.Why = "authentication is not supported";
            }
            round.Answers.emplace_back(key, "None");
        } else if (!AnswerOperationalKey(key, value, parameters, round)) {
            round.Answers.emplace_back(key, "NotUnderstood");
        }
    }
    return round;
}

} // namespace iscsi
