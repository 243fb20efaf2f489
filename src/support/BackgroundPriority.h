#pragma once

namespace tessarin {

// Lowers the calling thread's scheduling priority (nice 10): a thread that encodes or parses
// tens of megabytes then leaves the CPU to the main thread whenever that has input to take or
// a frame to draw. Does nothing where the system refuses.
void lowerThisThreadsPriority();

} // namespace tessarin
