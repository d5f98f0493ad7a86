// The login phase of a connection: the security and operational stages up
// to the full feature phase, as the target answers them.

#include "tools/machine/iscsi/Connection.h"

namespace iscsi {
namespace {

// Login request and response flags (byte 1).
constexpr std::uint8_t TransitFlag = 0x80;
constexpr std::uint8_t ContinueFlag = 0x40;
constexpr std::uint8_t SecurityStage = 0;
constexpr std::uint8_t OperationalStage = 1;
constexpr std::uint8_t FullFeatureStage = 3;

// Status class and detail of a failed login.
struct LoginStatus {
    std::uint8_t Class = 0;
    std::uint8_t Detail = 0;
};
constexpr LoginStatus LoginOk{0, 0};
constexpr LoginStatus InitiatorError{0x02, 0x00};
constexpr LoginStatus TargetNotFound{0x02, 0x03};
constexpr LoginStatus MissingParameter{0x02, 0x07};
constexpr LoginStatus UnsupportedVersion{0x02, 0x05};

std::uint8_t CurrentStage(const Pdu& pdu) {
    return (pdu.Flags() >> 2) & 0x3;
}
std::uint8_t NextStage(const Pdu& pdu) {
    return pdu.Flags() & 0x3;
}

} // namespace

bool Connection::Login() {
    bool first = true;
    bool announcedOurLimits = false;
    for (;;) {
        Pdu request;
        if (!ReadPdu(Socket, request, SessionParameters::TargetMaxRecvDataSegmentLength) ||
            request.Op() != LoginRequest) {
            return false;
        }
        // A text that does not fit one PDU comes in pieces marked "continue";
        // each piece gets an empty answer until the last.
        std::vector<std::uint8_t> text = request.Data;
        while (request.Flags() & ContinueFlag) {
            Pdu ack = MakePdu(LoginResponse, static_cast<std::uint8_t>(request.Flags() & 0x0C));
            std::copy(request.Header.begin() + 8, request.Header.begin() + 20, ack.Header.begin() + 8);
            StampSequenceNumbers(ack, false);
            if (!Send(ack) || !ReadPdu(Socket, request, SessionParameters::TargetMaxRecvDataSegmentLength) ||
                request.Op() != LoginRequest) {
                return false;
            }
            text.insert(text.end(), request.Data.begin(), request.Data.end());
        }
        if (first) {
            StatSn = request.Be32(28); // ExpStatSN: the initiator's starting point
            ExpCmdSn = request.Be32(24);
        }

        bool malformed = false;
        const TextPairs offered = ParseTextKeys(text, malformed);
        const NegotiationRound round = Negotiate(offered, Parameters);

        LoginStatus status = LoginOk;
        if (request.Header[3] > 0) {
            status = UnsupportedVersion; // this target speaks version 0 only
        } else if (malformed || round.Refused) {
            status = InitiatorError;
        } else if (first && Parameters.InitiatorName.empty()) {
            status = MissingParameter;
        } else if (first && !Parameters.Discovery && Parameters.TargetName != Identity.Name) {
            status = TargetNotFound;
        }

        const bool transit = (request.Flags() & TransitFlag) != 0 && status.Class == 0;
        const std::uint8_t stage = CurrentStage(request);
        const std::uint8_t next = NextStage(request);
        Pdu response = MakePdu(LoginResponse, static_cast<std::uint8_t>(stage << 2));
        if (transit) {
            response.Header[1] |= static_cast<std::uint8_t>(TransitFlag | next);
        }
        // ISID, TSIH and task tag come back as they were sent.
        std::copy(request.Header.begin() + 8, request.Header.begin() + 20, response.Header.begin() + 8);
        TextPairs answers = round.Answers;
        if (first && stage == SecurityStage) {
            answers.emplace_back("TargetPortalGroupTag", "1");
        }
        if (!announcedOurLimits && (stage == OperationalStage || next == OperationalStage)) {
            answers.emplace_back("MaxRecvDataSegmentLength",
                                 std::to_string(SessionParameters::TargetMaxRecvDataSegmentLength));
            announcedOurLimits = true;
        }
        if (transit && next == FullFeatureStage) {
            std::uint16_t tsih = SessionCounter.fetch_add(1);
            tsih = tsih == 0 ? SessionCounter.fetch_add(1) : tsih; // 0 means "no session"
            response.SetBe16(14, tsih);
        }
        response.Header[36] = status.Class;
        response.Header[37] = status.Detail;
        if (status.Class == 0) {
            response.Data = FormatTextKeys(answers);
        }
        StampSequenceNumbers(response, true);
        if (!Send(response) || status.Class != 0) {
            return false;
        }
        first = false;
        if (transit && next == FullFeatureStage) {
            return true;
        }
    }
}

} // namespace iscsi
