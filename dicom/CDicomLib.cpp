/*
 * Defines the single process-wide library object with an empty constructor and destructor.
 */
#include "dicom/CDicomLib.h"

CDicomLib g_dicomLib;

CDicomLib::CDicomLib() = default;

CDicomLib::~CDicomLib() = default;
