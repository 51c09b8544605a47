// The 16-bit build compiles with the host's C++ library headers, whose C library headers ask for
// this file on a 32-bit target; the build machine only carries the 64-bit variant. The DOS build
// links nothing of the C library, so nothing needs declaring here.
#pragma once
