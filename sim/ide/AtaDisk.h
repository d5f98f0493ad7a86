#pragma once

// An ATA hard disk sharing a channel with an optical drive: enough of one
// for a host to find it (IDENTIFY DEVICE answers with status 58h) and to be
// kept off the channel while the disk is busy. The periods in which it is
// busy with work of its own come from the machine's description; it then
// shows BSY and takes nothing.

#include "sim/MachineConfig.h"
#include "sim/ide/TaskFile.h"

#include <array>

namespace sim::ide {

class AtaDisk : public TaskFile {
public:
    AtaDisk(const AtaDiskConfig& config, std::string name, Trace& log);

    // Handlers, named after their commands.
    void IdentifyDevice();
    void SetFeatures();

protected:
    void Command(std::uint8_t opcode) override;
    void SoftReset() override;
    std::uint8_t CurrentStatus() const override;
    void BlockRead() override;

private:
    bool InBusyPeriod() const;
    std::vector<std::uint8_t> IdentifyData() const;
    void Signature();

    AtaDiskConfig Cfg;
};

} // namespace sim::ide
