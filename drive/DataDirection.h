#pragma once

// Where a command's data goes. The values are those of the pass-through
// request's DataIn field, which receives them unchanged.
enum class DataDirection : unsigned char {
    ToDevice = 0,   // from OutBuffer (SCSI_IOCTL_DATA_OUT)
    FromDevice = 1, // into InBuffer (SCSI_IOCTL_DATA_IN)
    NoData = 2,     // SCSI_IOCTL_DATA_UNSPECIFIED
};
