/*
 * Builds the configuration bytes of the bus-0 functions from the machine's bus settings and serves
 * mechanism #1 accesses to them. The constructor fills each header with Function, then adds the
 * IDE function's I/O base and timing registers, and Writable limits which bits a host write may
 * change. Every access takes the lock and advances the virtual clock by one PCI access time first.
 * Both In and Out find their function through Target, using the address last latched at 0xCF8.
 */
#include "sim/ide/PciConfigSpace.h"

#include "sim/VirtualClock.h"
#include "sim/ide/IdeTiming.h"

namespace sim::ide {
namespace {

// The fields Function writes into a header: ClassCode's low byte lands at 09h and its high byte at
// 0Bh.
struct Identity {
    std::uint16_t Vendor;
    std::uint16_t Device;
    std::uint8_t Revision;
    std::uint32_t ClassCode; // base class, subclass, programming interface
    std::uint8_t HeaderType; // bit 7: the device has more functions
};

void Put16(PciFunction& f, std::size_t at, std::uint16_t value) {
    f.Bytes[at] = static_cast<std::uint8_t>(value);
    f.Bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(PciFunction& f, std::size_t at, std::uint32_t value) {
    Put16(f, at, static_cast<std::uint16_t>(value));
    Put16(f, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// Sets each byte's mask rather than adding to it. A 1 bit is one Out may change, and every byte
// left at 0 is read-only.
void MakeWritable(PciFunction& f, std::size_t from, std::size_t count, std::uint8_t mask = 0xFF) {
    for (std::size_t i = from; i < from + count; ++i) {
        f.Writable[i] = mask;
    }
}

// Only the low three command bits can be written. The status word, the identity and the command
// register's high byte stay as built.
PciFunction Function(const Identity& id) {
    PciFunction f;
    Put16(f, 0x00, id.Vendor);
    Put16(f, 0x02, id.Device);
    Put16(f, 0x04, 0x0007); // I/O, memory, bus master
    Put16(f, 0x06, 0x0200); // medium DEVSEL timing
    f.Bytes[0x08] = id.Revision;
    f.Bytes[0x09] = static_cast<std::uint8_t>(id.ClassCode);
    f.Bytes[0x0A] = static_cast<std::uint8_t>(id.ClassCode >> 8);
    f.Bytes[0x0B] = static_cast<std::uint8_t>(id.ClassCode >> 16);
    f.Bytes[0x0E] = id.HeaderType;
    MakeWritable(f, 0x04, 1, 0x07); // the command register's enables
    return f;
}

// Matches the key Target takes from address bits 15..8; device 1, function 1 gives 09h.
constexpr std::uint8_t At(std::uint8_t device, std::uint8_t function) {
    return static_cast<std::uint8_t>(device << 3 | function);
}

// The SiS 5513's timing registers as a BIOS leaves them for PIO mode 4:
// 40h..43h the primary channel's master and slave, 44h..47h the secondary's.
constexpr std::uint32_t Sis5513Timing40 = 0x01310A31;
constexpr std::uint32_t Sis5513Timing44 = 0x0A310131;

} // namespace

PciConfigSpace::PciConfigSpace(const PciBusConfig& config, VirtualClock& clock) : Clock(clock) {
    Functions[At(0, 0)] = Function({config.HostVendor, config.HostDevice, 0x02, 0x060000, 0x00});
    // Device 1 function 0 sets bit 7 of its header type, so the host goes on to probe function 1.
    // The I/O base at 20h has no writable mask, so writes to it are dropped. Only the timing
    // registers take writes: sixteen bytes from 40h here, five in the other branch.
    if (config.Sis5513) {
        Functions[At(1, 0)] = Function({0x1039, 0x0008, 0x01, 0x060100, 0x80});
        PciFunction ide = Function({0x1039, 0x5513, 0xD0, 0x01018A, 0x00});
        Put32(ide, 0x20, 0x0000C001); // bus master registers at C000h
        Put32(ide, 0x40, Sis5513Timing40);
        Put32(ide, 0x44, Sis5513Timing44);
        MakeWritable(ide, 0x40, 0x10);
        Functions[At(1, 1)] = ide;
    } else {
        // QEMU's PC: the PIIX3's ISA bridge and IDE function.
        Functions[At(1, 0)] = Function({0x8086, 0x7000, 0x00, 0x060100, 0x80});
        PciFunction ide = Function({0x8086, 0x7010, 0x00, 0x010180, 0x00});
        Put32(ide, 0x20, 0x0000C001);
        Put32(ide, 0x40, 0x80008000); // IDETIM: both channels' decode enabled
        MakeWritable(ide, 0x40, 0x05);
        Functions[At(1, 1)] = ide;
    }
}

// Returns no function when the enable bit is clear or the bus is not 0.
PciFunction* PciConfigSpace::Target() {
    if (!(Address & 0x80000000u) || ((Address >> 16) & 0xFF) != 0) {
        return nullptr;
    }
    const auto found = Functions.find(static_cast<std::uint8_t>((Address >> 8) & 0xFF));
    return found == Functions.end() ? nullptr : &found->second;
}

std::uint32_t PciConfigSpace::In(std::uint16_t port, unsigned width) {
    std::lock_guard guard(Lock);
    Clock.Advance(timing::PciAccessNs);
    // `none` is the all-ones value of the access width (FFh, FFFFh, FFFFFFFFh). The 32-bit case is
    // written out because shifting by 32 is undefined.
    const std::uint32_t none = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    // Only a 32-bit read of 0xCF8 returns the latched address; narrower reads, and reads of
    // 0xCF9..0xCFB, give all ones.
    if (port < DataPort) {
        return port == AddressPort && width == 4 ? Address : none;
    }
    PciFunction* function = Target();
    if (!(Address & 0x80000000u)) {
        return none;
    }
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // The register offset plus the byte lane: with register 40h latched, a 16-bit read at
        // 0xCFE returns bytes 42h and 43h. A wide access at a high lane can pass byte 255, and
        // those bytes read FFh.
        const std::size_t at = (Address & 0xFC) + (port - DataPort) + i;
        const std::uint8_t byte = function && at < 256 ? function->Bytes[at] : 0xFF;
        value |= std::uint32_t{byte} << (8 * i);
    }
    return value;
}

void PciConfigSpace::Out(std::uint16_t port, std::uint32_t value, unsigned width) {
    std::lock_guard guard(Lock);
    Clock.Advance(timing::PciAccessNs);
    // An address write of any other width is dropped, and the old address stays latched.
    if (port < DataPort) {
        if (port == AddressPort && width == 4) {
            Address = value;
        }
        return;
    }
    PciFunction* function = Target();
    if (!function) {
        return;
    }
    for (unsigned i = 0; i < width; ++i) {
        const std::size_t at = (Address & 0xFC) + (port - DataPort) + i;
        if (at >= 256) {
            break;
        }
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
        // A masked merge: writing 00h to the command register, with mask 07h, clears the three
        // enables and leaves the other bits as they were.
        function->Bytes[at] = static_cast<std::uint8_t>((function->Bytes[at] & ~function->Writable[at]) |
                                                        (byte & function->Writable[at]));
    }
}

} // namespace sim::ide
