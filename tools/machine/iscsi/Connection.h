#pragma once

// One initiator's TCP connection to the target, from the login to the
// logout or the drop: the login stages, then the full feature phase with
// SCSI commands (immediate data, unsolicited data and R2T for data-out,
// Data-In, the SCSI response carrying sense), NOP, text, task management
// and logout. Error recovery level 0: anything the target cannot follow
// ends the connection, and the initiator logs in again.

#include "tools/machine/iscsi/LogicalUnits.h"
#include "tools/machine/iscsi/Pdu.h"
#include "tools/machine/iscsi/SessionParameters.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

namespace iscsi {

struct TargetIdentity {
    std::string Name;   // the iSCSI qualified name of the target
    std::string Portal; // "address:port" as SendTargets reports it
};

class Connection {
public:
    Connection(int socket, const TargetIdentity& identity, LogicalUnits& units,
               std::atomic<std::uint16_t>& sessionCounter);

    // Serves the connection until the initiator logs out or the connection
    // ends; the caller closes the socket.
    void Run();

private:
    bool Login();
    bool FullFeaturePhase();

    bool NextPdu(Pdu& pdu);
    bool Send(Pdu pdu);
    void TakeCommandNumber(const Pdu& request);
    void StampSequenceNumbers(Pdu& response, bool advanceStatSn);

    bool RunScsiCommand(const Pdu& command);
    bool ReceiveDataOut(const Pdu& command, std::vector<std::uint8_t>& data);
    bool CollectDataOut(std::uint32_t taskTag, std::uint32_t transferTag, std::vector<std::uint8_t>& data,
                        std::uint32_t& received);
    bool SendDataIn(const Pdu& command, const std::vector<std::uint8_t>& data, std::uint32_t& dataSn);
    bool SendResponse(const Pdu& command, const CommandOutcome& outcome, std::uint32_t dataSn,
                      std::uint32_t residual);
    bool AnswerNopOut(const Pdu& request);
    bool AnswerText(const Pdu& request);
    bool AnswerTaskManagement(const Pdu& request);
    bool AnswerLogout(const Pdu& request);
    bool RejectPdu(const Pdu& request, std::uint8_t reason);

    int Socket;
    const TargetIdentity& Identity;
    LogicalUnits& Units;
    std::atomic<std::uint16_t>& SessionCounter;
    SessionParameters Parameters;

    std::uint32_t StatSn = 0;
    std::uint32_t ExpCmdSn = 0;
    std::uint32_t NextTransferTag = 1;
    // PDUs of other tasks that arrived while a write waited for its data.
    std::deque<Pdu> Pending;
};

} // namespace iscsi
