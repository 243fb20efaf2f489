#include "support/BackgroundPriority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace tessarin {

void lowerThisThreadsPriority() {
    // On Linux a thread id names the one thread; the main thread keeps its priority.
    (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
}

} // namespace tessarin
