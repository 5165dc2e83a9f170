#pragma once

// Process-wide start-up and shut-down of the DICOM library. On this platform
// neither the UID code (which asks the kernel for its address, see
// UidGenerator.h) nor the image code needs a service started for the whole
// process, so the object only marks the place where one would go.
class CDicomLib {
public:
    CDicomLib();
    virtual ~CDicomLib();

    CDicomLib(const CDicomLib&) = delete;
    CDicomLib& operator=(const CDicomLib&) = delete;
};

// The one instance, constructed during static initialisation.
extern CDicomLib g_dicomLib;
