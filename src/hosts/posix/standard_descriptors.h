#pragma once

namespace veldrim {

// DOS handles 0, 1 and 2 are always the console. A descriptor among 0, 1 and 2 that the process
// was started without is opened on /dev/null (for reading as 0, for writing as 1 and 2), so that
// no file of the run can become a standard handle and receive the report. False when that is not
// possible; the run must not start then.
bool OpenStandardDescriptors();

}  // namespace veldrim
