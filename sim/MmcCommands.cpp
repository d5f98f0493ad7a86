// The standard MMC commands of the drive: readiness, identity, the tray and
// the disc.

#include "sim/DriveModel.h"
#include "sim/DriveTiming.h"
#include "sim/SenseCodes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sim {
namespace {

constexpr std::size_t InquiryLength = 96;
constexpr std::size_t DiscInformationLength = 34;

void PutText(std::uint8_t* at, const std::string& text, std::size_t width) {
    const std::string padded = firmware::PadField(text, width);
    std::memcpy(at, padded.data(), width);
}

} // namespace

// Readiness is decided before the handler runs (NeedsMedium): reaching it
// means the unit is ready with a disc.
DriveReply DriveModel::TestUnitReady(const DriveCommand&) {
    return DriveReply::Good();
}

// Reports, in this order, a pending unit attention (and clears it), a unit
// that is becoming ready, then what the previous command left in the sense
// data register (and clears it).
DriveReply DriveModel::RequestSense(const DriveCommand& command) {
    SenseCode code = SenseData;
    if (State == FirmwareState::Booting || NeverReady) {
        code = sense::BecomingReady;
    } else if (UnitAttention) {
        code = *UnitAttention;
        UnitAttention.reset();
    }
    SenseData = sense::NoSense;
    const auto data = FixedSense(code);
    const std::uint32_t allocation = command[4];
    return SendData(command, std::span(data).first(std::min<std::size_t>(allocation, data.size())));
}

DriveReply DriveModel::Inquiry(const DriveCommand& command) {
    const bool evpd = command[1] & 0x01;
    const bool cmdDt = command[1] & 0x02;
    if (cmdDt) {
        return Fail(sense::InvalidFieldInCdb); // command support data is obsolete
    }
    if (evpd) {
        return InquiryVitalProductData(command);
    }
    if (command[2] != 0) {
        return Fail(sense::InvalidFieldInCdb); // a page code without EVPD
    }
    std::array<std::uint8_t, InquiryLength> data{};
    data[0] = 0x05; // CD/DVD device
    data[1] = 0x80; // removable medium
    data[2] = 0x00; // no ANSI version claimed, as ATAPI devices report
    data[3] = 0x32; // ATAPI transport version 3, response data format 2
    data[4] = InquiryLength - 5;
    if (State == FirmwareState::Recovery || !RunningHeader) {
        // The boot block knows the model it was built for, not a revision.
        PutText(&data[8], Cfg.Vendor, 8);
        PutText(&data[16], Cfg.Product, 16);
        PutText(&data[32], "", 4);
    } else {
        PutText(&data[8], RunningHeader->Identity.Vendor, 8);
        PutText(&data[16], RunningHeader->Identity.Product, 16);
        PutText(&data[32], RunningHeader->Identity.Revision, 4);
    }
    PutText(&data[36], Cfg.VendorSpecific, 20);
    const std::uint32_t allocation = command.Be16(3);
    return SendData(command, std::span(data).first(std::min<std::size_t>(allocation, data.size())));
}

void DriveModel::OpenTray(bool immediate, std::uint64_t& busyNs) {
    TrayOpen = true;
    SpindleRunning = false;
    SpinUpDoneAt = 0;
    if (DiscPresent && Cfg.OperatorTakesDisc) {
        // Someone at the machine takes the disc as soon as the tray is out.
        DiscPresent = false;
        Format = BackgroundFormat::None;
        MediaEvent = MediaRemoval;
    }
    if (!immediate) {
        busyNs += timing::TrayMotionNs;
    }
}

void DriveModel::OperatorRemovesDisc() {
    if (DiscPresent) {
        DiscPresent = false;
        SpindleRunning = false;
        SpinUpDoneAt = 0;
        Format = BackgroundFormat::None;
        MediaEvent = MediaRemoval;
    }
}

void DriveModel::CloseTray(bool immediate, std::uint64_t& busyNs) {
    TrayOpen = false;
    if (!immediate) {
        busyNs += timing::TrayMotionNs;
    }
    if (DiscPresent) {
        // The drive cannot tell the disc it had from another one.
        if (!UnitAttention) {
            UnitAttention = sense::MediumChanged;
        }
        MediaEvent = NewMedia;
        SpinUpDoneAt = Now + busyNs + timing::Milliseconds(Cfg.Readiness.SpinUpMs);
    }
}

DriveReply DriveModel::StartStopUnit(const DriveCommand& command) {
    const bool immediate = command[1] & 0x01;
    const unsigned powerCondition = command[4] >> 4;
    const bool loadEject = command[4] & 0x02;
    const bool start = command[4] & 0x01;
    std::uint64_t busyNs = 0;
    if (powerCondition != 0) {
        return DriveReply::Good(); // a power condition change ignores LoEj and Start
    }
    if (loadEject && !start) {
        // A prevented medium removal locks the tray itself, with or without
        // a disc on it: the eject is refused until the host allows removal.
        if (PreventRemoval) {
            return Fail(sense::MediumRemovalPrevented);
        }
        if (TrayOpen) {
            return DriveReply::Good();
        }
        OpenTray(immediate, busyNs);
        return DriveReply::Good(0, busyNs);
    }
    if (loadEject && start) {
        if (TrayOpen) {
            CloseTray(immediate, busyNs);
        }
        return DriveReply::Good(0, busyNs);
    }
    if (!start) {
        if (SpindleRunning && !immediate) {
            busyNs += timing::SpindleStopNs;
        }
        SpindleRunning = false;
        SpinUpDoneAt = 0;
        return DriveReply::Good(0, busyNs);
    }
    if (!DiscPresent || TrayOpen) {
        return Fail(NoMediumSense());
    }
    if (!SpindleRunning) {
        if (immediate) {
            SpinUpDoneAt = Now + timing::Milliseconds(Cfg.Readiness.SpinUpMs);
        } else {
            busyNs += timing::Milliseconds(Cfg.Readiness.SpinUpMs);
            SpindleRunning = true;
            SpinUpDoneAt = 0;
        }
    }
    return DriveReply::Good(0, busyNs);
}

DriveReply DriveModel::PreventAllowMediumRemoval(const DriveCommand& command) {
    const bool prevent = command[4] & 0x03;
    // A tray that stays locked (another program holds the lock) ignores an
    // allow from this host.
    PreventRemoval = prevent || Faults.Condition(FaultKind::TrayStaysLocked);
    return DriveReply::Good();
}

// Polled operation only, media class only, as QEMU's drive and most real
// ones support.
DriveReply DriveModel::GetEventStatusNotification(const DriveCommand& command) {
    const bool polled = command[1] & 0x01;
    if (!polled) {
        return Fail(sense::InvalidFieldInCdb);
    }
    const std::uint8_t classRequest = command[4];
    constexpr std::uint8_t MediaClassBit = 0x10;
    std::array<std::uint8_t, 8> data{};
    std::size_t length = 4;
    data[3] = MediaClassBit; // supported event classes
    if (classRequest & MediaClassBit) {
        data[1] = 4;    // event data length: one media event descriptor
        data[2] = 0x04; // notification class: media
        data[4] = MediaEvent;
        data[5] = static_cast<std::uint8_t>((TrayOpen ? 0x01 : 0x00) | (DiscPresent ? 0x02 : 0x00));
        MediaEvent = NoEvent; // reported once
        length = 8;
    } else {
        data[2] = 0x80; // no event available for the classes asked
    }
    const std::uint32_t allocation = command.Be16(7);
    return SendData(command, std::span(data).first(std::min<std::size_t>({allocation, length})));
}

DriveReply DriveModel::ReadDiscInformation(const DriveCommand& command) {
    if ((command[1] & 0x07) != 0) {
        return Fail(sense::InvalidFieldInCdb); // only standard disc information
    }
    std::array<std::uint8_t, DiscInformationLength> data{};
    data[1] = DiscInformationLength - 2;
    data[2] = 0x10 | 0x0C | 0x02; // erasable, last session complete, disc complete (a DVD+RW)
    data[3] = 1;                  // first track on disc
    data[4] = 1;                  // sessions
    data[5] = 1;                  // first track in last session
    data[6] = 1;                  // last track in last session
    data[7] = static_cast<std::uint8_t>(Format);
    data[8] = 0x00; // disc type: data disc
    const std::uint32_t allocation = command.Be16(7);
    return SendData(command, std::span(data).first(std::min<std::size_t>(allocation, data.size())));
}

DriveReply DriveModel::CloseTrackSession(const DriveCommand& command) {
    const bool immediate = command[1] & 0x01;
    const unsigned closeFunction = command[2] & 0x07;
    switch (closeFunction) {
    case 0: {
        // On a DVD+RW, close function 0 stops a background format.
        std::uint64_t busyNs = 0;
        if (Format == BackgroundFormat::InProgress && !Faults.Condition(FaultKind::FormatNeverStops)) {
            Format = BackgroundFormat::Suspended;
            busyNs = immediate ? 0 : timing::FormatStopNs;
        }
        return DriveReply::Good(0, busyNs);
    }
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
        return DriveReply::Good();
    default:
        return Fail(sense::InvalidFieldInCdb); // reserved close functions
    }
}

} // namespace sim
