#include "tools/machine/iscsi/Connection.h"

#include <algorithm>

namespace iscsi {
namespace {

// Commands the initiator may have outstanding beyond the next one.
constexpr std::uint32_t CommandWindow = 32;

// SCSI command flags (byte 1).
constexpr std::uint8_t ReadFlag = 0x40;
constexpr std::uint8_t WriteFlag = 0x20;
// SCSI response flags: the target moved fewer bytes than expected.
constexpr std::uint8_t UnderflowFlag = 0x02;
// SCSI response codes (byte 2).
constexpr std::uint8_t CommandCompleted = 0x00;
constexpr std::uint8_t TargetFailure = 0x01;
// Task management responses.
constexpr std::uint8_t FunctionComplete = 0x00;
constexpr std::uint8_t FunctionNotSupported = 0x05;
constexpr std::uint8_t TaskReassign = 0x08;
// Reject reasons.
constexpr std::uint8_t CommandNotSupported = 0x05;
constexpr std::uint8_t ProtocolError = 0x04;

// More than any command of an optical drive moves; a command announcing more
// is refused before any data phase.
constexpr std::uint32_t MaxTransfer = 16u << 20;
constexpr sim::SenseCode InvalidField{0x5, 0x24, 0x00};

} // namespace

Connection::Connection(int socket, const TargetIdentity& identity, LogicalUnits& units,
                       std::atomic<std::uint16_t>& sessionCounter)
    : Socket(socket), Identity(identity), Units(units), SessionCounter(sessionCounter) {}

void Connection::Run() {
    if (Login()) {
        FullFeaturePhase();
    }
}

bool Connection::NextPdu(Pdu& pdu) {
    if (!Pending.empty()) {
        pdu = std::move(Pending.front());
        Pending.pop_front();
        return true;
    }
    return ReadPdu(Socket, pdu, SessionParameters::TargetMaxRecvDataSegmentLength);
}

bool Connection::Send(Pdu pdu) {
    return WritePdu(Socket, std::move(pdu));
}

// A command that is not immediate takes the next command number.
void Connection::TakeCommandNumber(const Pdu& request) {
    if (!request.Immediate()) {
        ExpCmdSn = request.Be32(24) + 1;
    }
}

void Connection::StampSequenceNumbers(Pdu& response, bool advanceStatSn) {
    response.SetBe32(24, advanceStatSn ? StatSn++ : StatSn);
    response.SetBe32(28, ExpCmdSn);
    response.SetBe32(32, ExpCmdSn + CommandWindow - 1);
}

bool Connection::FullFeaturePhase() {
    for (;;) {
        Pdu request;
        if (!NextPdu(request)) {
            return false;
        }
        bool go = true;
        switch (request.Op()) {
        case ScsiCommand:
            go = Parameters.Discovery ? RejectPdu(request, ProtocolError) : RunScsiCommand(request);
            break;
        case NopOut:
            go = AnswerNopOut(request);
            break;
        case TextRequest:
            go = AnswerText(request);
            break;
        case TaskManagementRequest:
            go = AnswerTaskManagement(request);
            break;
        case LogoutRequest:
            AnswerLogout(request);
            return true;
        case DataOut:
            // Data for a task that no longer waits for it (refused before
            // its data phase): dropped.
            break;
        default:
            go = RejectPdu(request, CommandNotSupported);
            break;
        }
        if (!go) {
            return false;
        }
    }
}

bool Connection::RunScsiCommand(const Pdu& command) {
    TakeCommandNumber(command);
    const bool read = (command.Flags() & ReadFlag) != 0;
    const bool write = (command.Flags() & WriteFlag) != 0;
    const std::uint32_t expected = command.Be32(20);
    std::array<std::uint8_t, 16> cdb{};
    std::copy_n(command.Header.begin() + 32, cdb.size(), cdb.begin());

    if ((read && write) || expected > MaxTransfer) {
        // Refused before its data phase: any unsolicited data that follows
        // is dropped as it arrives.
        CommandOutcome refusal;
        refusal.Status = 0x02;
        const auto sense = sim::FixedSense(InvalidField);
        refusal.Sense.assign(sense.begin(), sense.end());
        return SendResponse(command, refusal, 0, expected);
    }
    const sim::Direction dir = write ? sim::Direction::Out : read ? sim::Direction::In : sim::Direction::None;
    std::vector<std::uint8_t> data(dir == sim::Direction::None ? 0 : expected, 0);
    if (write && !ReceiveDataOut(command, data)) {
        return false;
    }
    const CommandOutcome outcome = Units.Execute(command.LunField(), cdb, dir, data);

    std::uint32_t dataSn = 0;
    std::uint32_t residual = 0;
    if (read && outcome.Delivered && outcome.Status == 0) {
        // Exactly the expected length: the drive's bytes, then zeros.
        if (!SendDataIn(command, data, dataSn)) {
            return false;
        }
    } else if (read) {
        residual = expected; // no data with a failed command
    }
    return SendResponse(command, outcome, dataSn, residual);
}

// The data of a write: immediate data in the command PDU, unsolicited
// Data-Out PDUs up to the first burst, then a burst per R2T until all of it
// has come.
bool Connection::ReceiveDataOut(const Pdu& command, std::vector<std::uint8_t>& data) {
    const auto expected = static_cast<std::uint32_t>(data.size());
    std::uint32_t received = std::min<std::uint32_t>(command.DataSegmentLength(), expected);
    std::copy_n(command.Data.begin(), received, data.begin());
    if (!command.Final() && !CollectDataOut(command.TaskTag(), ReservedTag, data, received)) {
        return false;
    }
    std::uint32_t r2tSn = 0;
    while (received < expected) {
        const std::uint32_t offset = received;
        const std::uint32_t length = std::min(expected - offset, Parameters.MaxBurstLength);
        const std::uint32_t transferTag = NextTransferTag++;
        if (NextTransferTag == ReservedTag) {
            NextTransferTag = 1;
        }
        Pdu r2t = MakePdu(ReadyToTransfer, 0x80);
        std::copy_n(command.Header.begin() + 8, 8, r2t.Header.begin() + 8); // LUN
        r2t.SetBe32(16, command.TaskTag());
        r2t.SetBe32(20, transferTag);
        StampSequenceNumbers(r2t, false);
        r2t.SetBe32(36, r2tSn++);
        r2t.SetBe32(40, offset);
        r2t.SetBe32(44, length);
        if (!Send(r2t) || !CollectDataOut(command.TaskTag(), transferTag, data, received)) {
            return false;
        }
        if (received <= offset) {
            return false; // a burst that brought nothing: the initiator is not following
        }
    }
    return true;
}

// Data-Out PDUs of one sequence, up to the one marked final. PDUs of other
// tasks that arrive meanwhile wait in Pending.
bool Connection::CollectDataOut(std::uint32_t taskTag, std::uint32_t transferTag,
                                std::vector<std::uint8_t>& data, std::uint32_t& received) {
    for (;;) {
        Pdu pdu;
        if (!ReadPdu(Socket, pdu, SessionParameters::TargetMaxRecvDataSegmentLength)) {
            return false;
        }
        if (pdu.Op() != DataOut || pdu.TaskTag() != taskTag || pdu.Be32(20) != transferTag) {
            if (pdu.Op() == DataOut) {
                continue; // for a task that is not waiting
            }
            Pending.push_back(std::move(pdu));
            continue;
        }
        const std::uint32_t offset = pdu.Be32(40);
        const std::size_t length = pdu.Data.size();
        if (offset > data.size() || length > data.size() - offset) {
            return false; // data beyond the expected length: a protocol error ends the connection
        }
        std::copy(pdu.Data.begin(), pdu.Data.end(), data.begin() + offset);
        received = std::max<std::uint32_t>(received, offset + static_cast<std::uint32_t>(length));
        if (pdu.Final()) {
            return true;
        }
    }
}

bool Connection::SendDataIn(const Pdu& command, const std::vector<std::uint8_t>& data,
                            std::uint32_t& dataSn) {
    const std::uint32_t segment = Parameters.InitiatorMaxRecvDataSegmentLength;
    const auto total = static_cast<std::uint32_t>(data.size());
    std::uint32_t offset = 0;
    while (offset < total) {
        const std::uint32_t length = std::min(segment, total - offset);
        const std::uint32_t end = offset + length;
        // A sequence ends at each burst's end and at the end of the data.
        const bool lastOfBurst = end == total || end % Parameters.MaxBurstLength == 0;
        Pdu pdu = MakePdu(DataIn, lastOfBurst ? 0x80 : 0x00);
        std::copy_n(command.Header.begin() + 8, 8, pdu.Header.begin() + 8);
        pdu.SetBe32(16, command.TaskTag());
        pdu.SetBe32(20, ReservedTag);
        StampSequenceNumbers(pdu, false);
        pdu.SetBe32(24, 0); // StatSN is not valid without status
        pdu.SetBe32(36, dataSn++);
        pdu.SetBe32(40, offset);
        pdu.Data.assign(data.begin() + offset, data.begin() + end);
        if (!Send(std::move(pdu))) {
            return false;
        }
        offset = end;
    }
    return true;
}

bool Connection::SendResponse(const Pdu& command, const CommandOutcome& outcome, std::uint32_t dataSn,
                              std::uint32_t residual) {
    Pdu response = MakePdu(ScsiResponse, 0x80);
    response.SetBe32(16, command.TaskTag());
    if (!outcome.Delivered) {
        response.Header[2] = TargetFailure;
    } else {
        response.Header[2] = CommandCompleted;
        response.Header[3] = outcome.Status;
        if (!outcome.Sense.empty()) {
            // The sense travels with the status (autosense), after its
            // two-byte length.
            const auto length = static_cast<std::uint16_t>(outcome.Sense.size());
            response.Data.push_back(static_cast<std::uint8_t>(length >> 8));
            response.Data.push_back(static_cast<std::uint8_t>(length));
            response.Data.insert(response.Data.end(), outcome.Sense.begin(), outcome.Sense.end());
        }
        if (residual > 0) {
            response.Header[1] |= UnderflowFlag;
            response.SetBe32(44, residual);
        }
    }
    StampSequenceNumbers(response, true);
    response.SetBe32(36, dataSn); // ExpDataSN: the Data-In PDUs sent
    return Send(std::move(response));
}

bool Connection::AnswerNopOut(const Pdu& request) {
    TakeCommandNumber(request);
    if (request.TaskTag() == ReservedTag) {
        return true; // a ping that wants no answer
    }
    Pdu reply = MakePdu(NopIn, 0x80);
    std::copy_n(request.Header.begin() + 8, 8, reply.Header.begin() + 8);
    reply.SetBe32(16, request.TaskTag());
    reply.SetBe32(20, ReservedTag);
    reply.Data = request.Data;
    StampSequenceNumbers(reply, true);
    return Send(std::move(reply));
}

bool Connection::AnswerText(const Pdu& request) {
    TakeCommandNumber(request);
    bool malformed = false;
    TextPairs answers;
    for (const auto& [key, value] : ParseTextKeys(request.Data, malformed)) {
        if (key == "SendTargets" && (value == "All" || value == Identity.Name || value.empty())) {
            answers.emplace_back("TargetName", Identity.Name);
            answers.emplace_back("TargetAddress", Identity.Portal + ",1");
        } else if (key != "SendTargets") {
            answers.emplace_back(key, "NotUnderstood");
        }
    }
    Pdu reply = MakePdu(TextResponse, 0x80);
    std::copy_n(request.Header.begin() + 8, 8, reply.Header.begin() + 8);
    reply.SetBe32(16, request.TaskTag());
    reply.SetBe32(20, ReservedTag);
    reply.Data = FormatTextKeys(answers);
    StampSequenceNumbers(reply, true);
    return Send(std::move(reply));
}

// Every command has finished before the next PDU is read, so an abort or a
// reset finds nothing left to stop.
bool Connection::AnswerTaskManagement(const Pdu& request) {
    TakeCommandNumber(request);
    const std::uint8_t function = request.Flags() & 0x7F;
    Pdu reply = MakePdu(TaskManagementResponse, 0x80);
    reply.Header[2] = function == TaskReassign ? FunctionNotSupported : FunctionComplete;
    reply.SetBe32(16, request.TaskTag());
    StampSequenceNumbers(reply, true);
    return Send(std::move(reply));
}

bool Connection::AnswerLogout(const Pdu& request) {
    TakeCommandNumber(request);
    Pdu reply = MakePdu(LogoutResponse, 0x80);
    reply.SetBe32(16, request.TaskTag());
    StampSequenceNumbers(reply, true);
    return Send(std::move(reply));
}

bool Connection::RejectPdu(const Pdu& request, std::uint8_t reason) {
    Pdu reply = MakePdu(Reject, 0x80);
    reply.Header[2] = reason;
    reply.SetBe32(16, ReservedTag);
    reply.Data.assign(request.Header.begin(), request.Header.end());
    StampSequenceNumbers(reply, true);
    return Send(std::move(reply));
}

} // namespace iscsi
